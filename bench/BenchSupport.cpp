/*
 * Results go to one stream that can be replaced at run time, while warnings go straight to
 * standard error through a BatchedLines that writes what is left when it is destroyed. Warning
 * texts pass through one_line() first, so that each stays on one output line; print_line() escapes
 * nothing, which leaves that to its callers.
 */
#include <QStringView>

#include <algorithm>

#include <cstdio>

#include "BenchCommand.h"
#include "iso/ISOHandler.h"
#include "iso/ImageNotes.h"

namespace {
std::FILE*& out_stream()
{
    // Returned by reference so that set_bench_out() can replace the pointer; until then results go
    // to stdout.
    static std::FILE* stream = stdout;
    return stream;
}

}  // namespace

void set_bench_out(std::FILE* stream) { out_stream() = stream; }

std::FILE* bench_out() { return out_stream(); }

void print_line(const QString& line)
{
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), bench_out());
    std::fputc('\n', bench_out());
}

QString one_line(const QString& text)
{
    const auto is_control = [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; };
    if (std::none_of(text.begin(), text.end(), is_control)) return text;
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        // Two hexadecimal digits with a leading zero: a line feed (10) becomes \x0a, a delete
        // character (127) becomes \x7f.
        if (is_control(c)) result += QStringLiteral("\\x%1").arg(int(c.unicode()), 2, 16, QLatin1Char('0'));
        else result += c;
    }
    return result;
}

void BatchedLines::write()
{
    const QByteArray bytes = lines_.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream_);
    // Keeps the allocated buffer for the next batch, which clear() would give up.
    lines_.resize(0);
}

void print_warning(const QString& text)
{
    BatchedLines line(stderr);
    line.text() += QStringLiteral("warning: ") + one_line(text) + u'\n';
}

void print_image_notes(const ISOHandler& handler)
{
    // An image may carry a note for each of tens of thousands of entries.
    BatchedLines lines(stderr);
    for (const ImageNote& note : handler.listing_notes()) {
        lines.text() += u"warning: ";
        lines.text() += one_line(image_notes::line_of(note));
        lines.text() += u'\n';
        lines.line_ended();
    }
}

std::shared_ptr<ISOHandler> make_handler() { return std::make_shared<ISOHandler>(); }

isolib::Tree parse_tree(const QString& name)
{
    if (name == QLatin1String("iso")) return isolib::Tree::iso;
    if (name == QLatin1String("joliet")) return isolib::Tree::joliet;
    if (name == QLatin1String("rr")) return isolib::Tree::rr;
    if (name == QLatin1String("udf")) return isolib::Tree::udf;
    throw BenchError(QStringLiteral("unknown tree \"%1\" (iso, joliet, rr or udf)").arg(name));
}
