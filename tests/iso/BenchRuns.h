// Whole images taken through `vardex-bench` as a process: source folders of
// dated files, the images the independent tools and our writer make of them,
// and what list, extract and resave print.
#pragma once

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <utime.h>

#include <functional>

#include "IsoTestSupport.h"

namespace bench_runs {

using iso_test::ProcessResult;

// 2001-02-03 04:05:06 UTC and 1999-12-31 23:59:58 UTC.
inline constexpr qint64 kTimeA = 981173106;
inline constexpr qint64 kTimeB = 946684798;

inline void write_dated(const QString& path, const QByteArray& data, qint64 mtime)
{
    iso_test::write_file(path, data);
    const QByteArray local = QFile::encodeName(path);
    const struct utimbuf times {static_cast<time_t>(mtime), static_cast<time_t>(mtime)};
    ASSERT_EQ(::utime(local.constData(), &times), 0) << path.toStdString();
}

inline QStringList dated_snapshot(const QString& root) { return iso_test::tree_snapshot(root, true); }

// The snapshot line of a file (see iso_test::tree_snapshot).
inline QString file_line(const QString& rel, const QByteArray& data, qint64 mtime)
{
    return QStringLiteral("f %1 %2 %3 %4")
        .arg(rel)
        .arg(data.size())
        .arg(QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex()))
        .arg(mtime);
}

// A `vardex-bench list` output with its entries sorted, the counts line last.
inline QStringList sorted_listing(QStringList lines)
{
    const QString counts = lines.isEmpty() ? QString() : lines.takeLast();
    lines.sort();
    return lines << counts;
}

// A path as `vardex-bench list` prints it: control characters as "\xNN".
inline QString printed(const QString& path)
{
    QString result;
    for (const QChar c : path) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) result += QStringLiteral("\\x%1").arg(int(c.unicode()), 2, 16, QLatin1Char('0'));
        else result += c;
    }
    return result;
}

// What `vardex-bench list` shows of an image that holds a snapshot, sorted.
inline QStringList listing_of_snapshot(const QStringList& snapshot)
{
    QStringList entries;
    int files = 0;
    int dirs = 0;
    for (const QString& line : snapshot) {
        if (line.startsWith("d ")) {
            entries << "d /" + printed(line.mid(2));
            ++dirs;
        } else if (line.startsWith("f ")) {  // "f rel size md5 mtime"
            entries << QStringLiteral("f %1 /%2").arg(line.section(' ', -3, -3), printed(line.section(' ', 1, -4)));
            ++files;
        }
    }
    entries.sort();
    return entries << QStringLiteral("files %1 dirs %2").arg(files).arg(dirs);
}

inline ProcessResult bench(const QStringList& arguments)
{
    return iso_test::run(qEnvironmentVariable("VARDEX_BUILD_DIR") + "/vardex-bench", arguments);
}

inline QStringList lines_of(const QByteArray& text) { return QString::fromUtf8(text).split('\n', Qt::SkipEmptyParts); }

inline QStringList warnings_of(const ProcessResult& result)
{
    return lines_of(result.err).filter(QRegularExpression(QStringLiteral("^warning: ")));
}

inline void genisoimage(const QStringList& options, const QString& source, const QString& image)
{
    iso_test::run_ok("genisoimage", QStringList{"-quiet"} + options + QStringList{"-o", image, source});
}

inline void our_writer(const QStringList& options, const QString& source, const QString& image)
{
    const ProcessResult built = bench(QStringList{"build", source, image} + options);
    ASSERT_EQ(built.exit_code, 0) << built.err.toStdString();
}

// A source folder, filled by `fill`, and the image `make` makes of it, both
// in the folder `work`; `patch` damages the image where given.
struct MadeImage {
    QString source;
    QString image;
    QStringList snapshot;  // of the source, dated
};

inline MadeImage made_image(const QString& work, const std::function<void(const QString& source)>& fill,
                            const std::function<void(const QString& source, const QString& image)>& make,
                            const std::function<void(const QString& image)>& patch = {})
{
    MadeImage made{work + "/source", work + "/image.iso", {}};
    QDir().mkpath(made.source);
    fill(made.source);
    make(made.source, made.image);
    if (patch) patch(made.image);
    made.snapshot = dated_snapshot(made.source);
    return made;
}

// A test over images, each in a folder of its own, removed whole afterwards
// (Qt cannot remove a file whose name is not UTF-8, and folders may come
// read-only out of an image).
template <class Param>
class ImagesTest : public ::testing::TestWithParam<Param> {
protected:
    void TearDown() override { iso_test::run("rm", {"-rf", work.path()}); }

    QTemporaryDir work;
};

}  // namespace bench_runs
