#include <QStringView>

#include <algorithm>

#include <cstdio>

#include "BenchCommand.h"
#include "iso/ISOHandler.h"
#include "iso/ImageNotes.h"

namespace {
std::FILE*& out_stream()
{
    static std::FILE* stream = stdout;
    return stream;
}


void write_to_stderr(const QByteArray& bytes) { std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr); }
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
        if (is_control(c)) result += QStringLiteral("\\x%1").arg(int(c.unicode()), 2, 16, QLatin1Char('0'));
        else result += c;
    }
    return result;
}

void print_warning(const QString& text) { write_to_stderr("warning: " + one_line(text).toUtf8() + '\n'); }

void print_image_notes(const ISOHandler& handler)
{
    // A few writes for many lines: an image may carry a note for each of
    // tens of thousands of entries, and standard error is written as it is
    // given.
    constexpr qsizetype kWrittenAtOnce = qsizetype(1) << 16;
    QString lines;
    const auto write_lines = [&lines] {
        write_to_stderr(lines.toUtf8());
        lines.resize(0);
    };
    for (const ImageNote& note : handler.listing_notes()) {
        lines += u"warning: ";
        lines += one_line(image_notes::line_of(note));
        lines += u'\n';
        if (lines.size() >= kWrittenAtOnce) write_lines();
    }
    write_lines();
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
