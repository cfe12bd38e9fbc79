// Text from outside the program (names from images and disks, the texts of
// system errors) as it may stand in a log record or a message: every control
// character is escaped, so a name can neither break a record in two nor
// forge a record of its own.
#pragma once

#include <QString>

// Line feed, carriage return and tab become "\n", "\r" and "\t"; the other
// C0 controls, DEL and the C1 controls become "\xNN"; the Unicode line and
// paragraph separators become "\u2028" and "\u2029". Everything else stays.
QString printable_text(const QString& text);

// A name (or a text that quotes names as they are, as the image library's
// messages do) as it is shown: as printable_text, and a backslash becomes
// "\\". So the shown form reads back to one name only: "a\\nb" is a
// backslash and an n, "a\nb" a line feed.
QString printable_name(const QString& text);

// The lines of a text that is several lines by design (a traceback), each
// made printable; the line breaks between them stay.
QString printable_lines(const QString& text);
