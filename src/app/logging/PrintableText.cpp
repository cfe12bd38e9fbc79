/*
 * Escapes control characters in text bound for logs and messages. The public functions differ in
 * the test they hand to with_escapes(), which copies the text and replaces the characters that
 * match; printable_lines() works on one line at a time.
 */
#include "app/logging/PrintableText.h"

#include <QStringList>

namespace {

bool needs_escape(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

QString escape(char16_t c)
{
    switch (c) {
    case u'\n': return QStringLiteral("\\n");
    case u'\r': return QStringLiteral("\\r");
    case u'\t': return QStringLiteral("\\t");
    // Reached only through printable_name(), because needs_escape() does not select a backslash.
    case u'\\': return QStringLiteral("\\\\");
    default:
        // The padding keeps the width fixed: 0x1B becomes "\x1b" and 0x07 becomes "\x07".
        if (c < 0x100) return QStringLiteral("\\x%1").arg(int(c), 2, 16, QLatin1Char('0'));
        return QStringLiteral("\\u%1").arg(int(c), 4, 16, QLatin1Char('0'));
    }
}

// `text` with each character for which `escaped` holds escaped.
template <class Escaped>
QString with_escapes(const QString& text, Escaped escaped)
{
    qsizetype first = 0;
    while (first < text.size() && !escaped(text[first].unicode())) ++first;
    // Text with nothing to escape is returned as it is, without building a new string.
    if (first == text.size()) return text;

    QString printable = text.left(first);
    printable.reserve(text.size() + 8);
    for (qsizetype i = first; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (escaped(c))
            printable += escape(c);
        else
            printable += text[i];
    }
    return printable;
}

}  // namespace

QString printable_text(const QString& text) { return with_escapes(text, needs_escape); }

QString printable_name(const QString& text)
{
    return with_escapes(text, [](char16_t c) { return c == u'\\' || needs_escape(c); });
}

QString printable_lines(const QString& text)
{
    // Split before escaping, since printable_text() would turn the line feeds themselves into
    // "\n".
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) line = printable_text(line);
    return lines.join(QLatin1Char('\n'));
}
