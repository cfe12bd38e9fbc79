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
    default:
        if (c < 0x100) return QStringLiteral("\\x%1").arg(int(c), 2, 16, QLatin1Char('0'));
        return QStringLiteral("\\u%1").arg(int(c), 4, 16, QLatin1Char('0'));
    }
}

}  // namespace

QString printable_text(const QString& text)
{
    qsizetype first = 0;
    while (first < text.size() && !needs_escape(text[first].unicode())) ++first;
    if (first == text.size()) return text;

    QString printable = text.left(first);
    printable.reserve(text.size() + 8);
    for (qsizetype i = first; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (needs_escape(c))
            printable += escape(c);
        else
            printable += text[i];
    }
    return printable;
}

QString printable_lines(const QString& text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) line = printable_text(line);
    return lines.join(QLatin1Char('\n'));
}
