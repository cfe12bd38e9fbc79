// Images made by the independent tools (and a few by our own writer), each
// taken through `vardex-bench list`, `extract` and `resave`: every entry the
// image holds is listed, extracted with its content and modification time,
// and carried into the resaved image (read back by bsdtar), or a warning
// names what is not.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>
#include <utime.h>

#include <functional>

#include "../iso/IsoTestSupport.h"

namespace {

using iso_test::ProcessResult;

// 2001-02-03 04:05:06 UTC and 1999-12-31 23:59:58 UTC.
constexpr qint64 kTimeA = 981173106;
constexpr qint64 kTimeB = 946684798;

void write_dated(const QString& path, const QByteArray& data, qint64 mtime)
{
    iso_test::write_file(path, data);
    const QByteArray local = QFile::encodeName(path);
    const struct utimbuf times {static_cast<time_t>(mtime), static_cast<time_t>(mtime)};
    ASSERT_EQ(::utime(local.constData(), &times), 0) << path.toStdString();
}

// Every entry below root, sorted: "d rel", "f rel <size> <md5> <mtime>";
// links and other special files as "s rel".
QStringList dated_snapshot(const QString& root)
{
    QStringList lines;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString rel = QDir(root).relativeFilePath(path);
        if (info.isSymLink() || (!info.isDir() && !info.isFile())) lines << "s " + rel;
        else if (info.isDir()) lines << "d " + rel;
        else
            lines << QStringLiteral("f %1 %2 %3 %4")
                         .arg(rel)
                         .arg(info.size())
                         .arg(QString::fromLatin1(
                             QCryptographicHash::hash(iso_test::read_file(path), QCryptographicHash::Md5).toHex()))
                         .arg(info.lastModified().toSecsSinceEpoch());
    }
    lines.sort();
    return lines;
}

ProcessResult bench(const QStringList& arguments)
{
    return iso_test::run(qEnvironmentVariable("VARDEX_BUILD_DIR") + "/vardex-bench", arguments);
}

QStringList lines_of(const QByteArray& text) { return QString::fromUtf8(text).split('\n', Qt::SkipEmptyParts); }

QStringList warnings_of(const ProcessResult& result)
{
    return lines_of(result.err).filter(QRegularExpression(QStringLiteral("^warning: ")));
}

// One image of the table: how its source folder is filled, how the image is
// made from it, what the listing must hold, and what a warning must name.
struct Fixture {
    const char* title;
    std::function<void(const QString& source)> fill;
    std::function<void(const QString& source, const QString& image)> make;
    QStringList listing;  // the lines of `vardex-bench list`
    // What extraction and the resaved image hold: the source's snapshot unless given.
    std::function<QStringList(const QStringList& source_snapshot)> expected;
    QStringList warning_words;  // each appears in the warnings of list, extract and resave
};

void fill_ordinary(const QString& source)
{
    write_dated(source + "/a.txt", "hello\n", kTimeA);
    write_dated(source + "/sub/b.dat", QByteArray(5000, 'b'), kTimeB);
    write_dated(source + "/sub/deeper/c.txt", "c\n", kTimeA);
}

const Fixture kFixtures[] = {
    {"genisoimage -R with ordinary files and a subfolder",
     fill_ordinary,
     [](const QString& source, const QString& image) {
         iso_test::run_ok("genisoimage", {"-quiet", "-R", "-o", image, source});
     },
     {"f 6 /a.txt", "d /sub", "f 5000 /sub/b.dat", "d /sub/deeper", "f 2 /sub/deeper/c.txt", "files 3 dirs 2"},
     {},
     {}},
};

class BenchImages : public ::testing::TestWithParam<Fixture> {
protected:
    QTemporaryDir work;
};

TEST_P(BenchImages, ListExtractAndResaveKeepEveryEntry)
{
    const Fixture& fixture = GetParam();
    const QString source = work.filePath("source");
    const QString image = work.filePath("image.iso");
    QDir().mkpath(source);
    fixture.fill(source);
    fixture.make(source, image);
    const QStringList source_snapshot = dated_snapshot(source);
    const QStringList expected = fixture.expected ? fixture.expected(source_snapshot) : source_snapshot;

    const auto expect_warned = [&](const char* step, const ProcessResult& result) {
        const QString warnings = warnings_of(result).join('\n');
        for (const QString& word : fixture.warning_words)
            EXPECT_TRUE(warnings.contains(word)) << step << ": no warning names " << word.toStdString() << "\n"
                                                 << result.err.toStdString();
        if (fixture.warning_words.isEmpty()) EXPECT_EQ(warnings, QString()) << step;
    };

    const ProcessResult listed = bench({"list", image});
    ASSERT_EQ(listed.exit_code, 0) << listed.err.toStdString();
    EXPECT_EQ(lines_of(listed.out), fixture.listing);
    expect_warned("list", listed);

    const ProcessResult extracted = bench({"extract", image, work.filePath("extracted")});
    ASSERT_EQ(extracted.exit_code, 0) << extracted.err.toStdString();
    EXPECT_EQ(dated_snapshot(work.filePath("extracted")), expected);
    expect_warned("extract", extracted);

    const QString resaved = work.filePath("resaved.iso");
    const ProcessResult saved = bench({"resave", image, resaved});
    ASSERT_EQ(saved.exit_code, 0) << saved.err.toStdString();
    expect_warned("resave", saved);
    QDir().mkpath(work.filePath("read-back"));
    iso_test::run_ok("bsdtar", {"-xf", resaved, "-C", work.filePath("read-back")});
    EXPECT_EQ(dated_snapshot(work.filePath("read-back")), expected);
}

INSTANTIATE_TEST_SUITE_P(Images, BenchImages, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<Fixture>& info) {
                             return "Fixture" + std::to_string(info.index);
                         });

}  // namespace
