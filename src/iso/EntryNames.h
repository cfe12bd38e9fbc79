// Names of image entries: a record's name as the library gives it, and
// whether a name may stand as one component of a path.
#pragma once

#include <QString>

#include <string>
#include <string_view>

#include "isolib/isolib.h"

namespace entry_names {

// Strict decoder: bytes that are not valid UTF-8 throw std::runtime_error
// naming the offending bytes.
QString decode_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// The readable form of a name that should be UTF-8 but may not be (a Latin-1
// name on a Rock Ridge disc, a UTF-8 name cut in the middle of a character, a
// local file name made in another locale): every valid UTF-8 sequence stays
// as it is, every other byte is read as the Latin-1 character of the same
// value. Never fails, and gives the same text as decode_utf8 for valid UTF-8.
// `was_valid`, when given, tells whether the bytes were.
QString decode_utf8_readable(std::string_view bytes, bool* was_valid = nullptr);

// A local name or path as text that gives its bytes back unchanged through
// encode_local_name, whatever they are: valid UTF-8 as its characters, every
// other byte as a lone surrogate that stands for it (QFile::decodeName would
// turn such bytes into U+FFFD, and the file could not be found again). Such
// text is for reaching the file; decode_utf8_readable of the bytes is how it
// is shown and named.
QString decode_local_name(std::string_view bytes);
std::string encode_local_name(const QString& text);

// The name a record stands under in the paths of the tree it was listed in
// (the library reads every recorded name, in any bytes, into one readable
// name of its own: see DirectoryRecord::name()).
QString record_name(const isolib::DirectoryRecord& record);
// The name a substitute stands for, as recorded (it may hold "/" or NUL).
QString recorded_name(const isolib::DirectoryRecord& record);

// Why `name` cannot be one component of a local or image path (empty, ".",
// "..", or holding "/", "\" or NUL); an empty text when it can.
QString unsafe_name_reason(const QString& name);

// A name as it may be shown in a message: control characters and the
// backslash escaped, so that no two names are shown alike (printable_name).
// The one rule for every name the editor shows in a text; it is applied once,
// where the name is put into the text.
QString printable(const QString& name);

// White space as Unicode defines it (NUL is not white space).
bool is_unicode_space(char32_t c);
QString strip_unicode_space(const QString& text);

}  // namespace entry_names
