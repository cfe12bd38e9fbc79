// The names a save writes: images whose trees cannot keep their names are
// named at open, a resave names every entry it writes under another name, an
// independent reader finds the written names, and a second save writes
// exactly the names of the first. Names our writer records in full read
// back in full, also where readers drop the last part of a record.
#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>

#include "../iso/IsoTestSupport.h"

namespace {

using iso_test::ProcessResult;

ProcessResult bench(const QStringList& arguments)
{
    return iso_test::run(qEnvironmentVariable("VARDEX_BUILD_DIR") + "/vardex-bench", arguments);
}

QStringList lines_of(const QByteArray& text) { return QString::fromUtf8(text).split('\n', Qt::SkipEmptyParts); }

QStringList warnings_of(const ProcessResult& result)
{
    QStringList warnings = lines_of(result.err).filter(QRegularExpression(QStringLiteral("^warning: ")));
    for (QString& line : warnings) line.remove(0, 9);
    warnings.sort();
    return warnings;
}

// The paths `vardex-bench list` shows, sorted.
QStringList listed_paths(const QString& image)
{
    const ProcessResult listed = bench({"list", image});
    EXPECT_EQ(listed.exit_code, 0) << listed.err.toStdString();
    QStringList paths;
    for (const QString& line : lines_of(listed.out)) {
        if (line.startsWith("d ")) paths << line.mid(2);
        else if (line.startsWith("f ")) paths << line.section(' ', 2);
    }
    paths.sort();
    return paths;
}

// The paths an independent reader finds in an image, sorted.
QStringList bsdtar_paths(const QString& image)
{
    QStringList paths;
    for (QString line : lines_of(iso_test::run_ok("bsdtar", {"-tf", image}))) {
        if (line == ".") continue;
        if (line.endsWith('/')) line.chop(1);
        paths << "/" + line;
    }
    paths.sort();
    return paths;
}

QStringList seven_zip_paths(const QString& image, const QString& scratch)
{
    iso_test::run_ok("7z", {"x", "-y", "-o" + scratch, image});
    QStringList paths;
    for (const QString& line : iso_test::tree_snapshot(scratch)) paths << "/" + line.section(' ', 1, 1);
    paths.sort();
    return paths;
}

void genisoimage(const QStringList& options, const QString& source, const QString& image)
{
    iso_test::run_ok("genisoimage", QStringList{"-quiet"} + options + QStringList{"-o", image, source});
}

// One entry written under another name, and the tree whose name it is.
struct Renamed {
    QString path;
    QString written;
    QString tree;
};

struct Fixture {
    const char* title;
    QStringList files;  // relative paths of the source's files
    std::function<void(const QString& source, const QString& image)> make;
    QList<Renamed> renamed;      // what a resave with the image's own trees renames
    std::function<QStringList(const QString& image, const QString& scratch)> read;  // an independent reader
    QStringList read_back;       // what it finds in the resaved image
};

QString repeated(char c, int n) { return QString(n, QLatin1Char(c)); }

const QString kLong90 = repeated('j', 86) + ".txt";
const QString kLongFolder = repeated('D', 70);

const Fixture kFixtures[] = {
    {"genisoimage -allow-lowercase -iso-level 4: names that are not strict ISO 9660 names",
     {"notes.txt", "Mixed Case.txt", "STRICT.TXT", "sub/data.bin", "abcdefghijklmnopqrstuvwxyz_1234"},
     [](const QString& source, const QString& image) {
         genisoimage({"-allow-lowercase", "-iso-level", "4"}, source, image);
     },
     {{"/notes.txt", "NOTES.TXT", "ISO 9660"},
      {"/Mixed Case.txt", "MIXED_CASE.TXT", "ISO 9660"},
      {"/sub", "SUB", "ISO 9660"},
      {"/sub/data.bin", "DATA.BIN", "ISO 9660"},
      {"/abcdefghijklmnopqrstuvwxyz_1234", "ABCDEFGHIJKLMNOPQRSTUVWXYZ_123", "ISO 9660"}},
     [](const QString& image, const QString&) { return bsdtar_paths(image); },
     {"/ABCDEFGHIJKLMNOPQRSTUVWXYZ_123", "/MIXED_CASE.TXT", "/NOTES.TXT", "/STRICT.TXT", "/SUB", "/SUB/DATA.BIN"}},
    {"genisoimage -J -joliet-long: Joliet names of 65 to 103 characters",
     {"short.txt", kLong90, kLongFolder + "/in.txt"},
     [](const QString& source, const QString& image) { genisoimage({"-J", "-joliet-long"}, source, image); },
     {{"/" + kLong90, repeated('j', 54) + "_1.txt", "Joliet"},
      {"/" + kLongFolder, repeated('D', 60) + "_1", "Joliet"}},
     seven_zip_paths,
     {"/" + repeated('D', 60) + "_1", "/" + repeated('D', 60) + "_1/in.txt", "/" + repeated('j', 54) + "_1.txt",
      "/short.txt"}},
    {"our Joliet image with x, x. and x;1: three names, each read back as written",
     {"x", "x.", "x;1"},
     [](const QString& source, const QString& image) {
         const ProcessResult built = bench({"build", source, image, "--joliet"});
         ASSERT_EQ(built.exit_code, 0) << built.err.toStdString();
         EXPECT_EQ(warnings_of(built), QStringList()) << built.err.toStdString();
     },
     {},
     [](const QString& image, const QString&) { return bsdtar_paths(image); },
     {"/x", "/x.", "/x;1"}},
};

class BenchSaveNames : public ::testing::TestWithParam<Fixture> {
protected:
    QTemporaryDir work;
};

TEST_P(BenchSaveNames, ResaveNamesEveryRenamedEntryAndASecondSaveKeepsTheNames)
{
    const Fixture& fixture = GetParam();
    const QString source = work.filePath("source");
    QStringList source_paths;
    for (const QString& file : fixture.files) {
        iso_test::write_file(source + "/" + file, file.toUtf8());
        for (QString path = "/" + file; !path.isEmpty(); path = path.left(path.lastIndexOf('/')))
            if (!source_paths.contains(path)) source_paths << path;
    }
    source_paths.sort();
    const QString image = work.filePath("image.iso");
    fixture.make(source, image);

    // The open shows the image's names and says which of them a save changes.
    EXPECT_EQ(listed_paths(image), source_paths);
    QStringList open_notes, save_lines;
    for (const Renamed& r : fixture.renamed) {
        const QString as = r.written + " (its " + r.tree + " name)";
        open_notes << r.path + ": a save with this image's trees writes it as " + as +
                          "; turning on Rock Ridge keeps the name";
        save_lines << r.path + ": written as " + as;
    }
    open_notes.sort();
    save_lines.sort();
    EXPECT_EQ(warnings_of(bench({"list", image})), open_notes);

    const QString resaved = work.filePath("resaved.iso");
    const ProcessResult saved = bench({"resave", image, resaved});
    ASSERT_EQ(saved.exit_code, 0) << saved.err.toStdString();
    EXPECT_EQ(warnings_of(saved).filter(": written as "), save_lines) << saved.err.toStdString();
    EXPECT_EQ(warnings_of(saved).size(), open_notes.size() + save_lines.size() + (save_lines.isEmpty() ? 0 : 1))
        << saved.err.toStdString();

    EXPECT_EQ(fixture.read(resaved, work.filePath("read-back")), fixture.read_back);
    const QStringList first = listed_paths(resaved);
    EXPECT_EQ(first, fixture.read_back);

    // The saved names need no change: no note, no rename, the same names.
    EXPECT_EQ(warnings_of(bench({"list", resaved})), QStringList());
    const QString again = work.filePath("again.iso");
    const ProcessResult second = bench({"resave", resaved, again});
    ASSERT_EQ(second.exit_code, 0) << second.err.toStdString();
    EXPECT_EQ(warnings_of(second), QStringList());
    EXPECT_EQ(listed_paths(again), first);
}

INSTANTIATE_TEST_SUITE_P(Images, BenchSaveNames, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<Fixture>& param) {
                             return "Fixture" + std::to_string(param.index);
                         });

// With every tree on, Rock Ridge keeps each name, and the build names the UDF
// name it had to shorten: 130 characters with one beyond Latin-1 do not fit
// in 255 bytes.
TEST(BenchSaveNamesUdf, TheBuildNamesAShortenedUdfName)
{
    QTemporaryDir work;
    const QString name = repeated('w', 130) + QString::fromUtf8("\xe2\x80\x99s.txt");
    iso_test::write_file(work.filePath("src/") + name, "curly");
    iso_test::write_file(work.filePath("src/short.txt"), "short");
    const ProcessResult built = bench({"build", work.filePath("src"), work.filePath("all.iso"), "--joliet", "--rr", "--udf"});
    ASSERT_EQ(built.exit_code, 0) << built.err.toStdString();
    EXPECT_EQ(warnings_of(built),
              (QStringList{"/" + name + ": written as " + repeated('w', 130) + "_1.txt (its UDF name)",
                           "Some entries were written under other names: the image's trees cannot hold their names "
                           "as they are:"}));
}

// Names holding a line feed, a carriage return or an escape character, as
// xorriso records them in Rock Ridge: every line of a save's result (its
// warning lines and its log record) names one whole entry, with those
// characters escaped as the open's note escapes them, and none reaches the
// terminal raw. The extraction's log of the link it skips escapes it alike.
TEST(BenchSaveNamesControl, ASaveNamesEveryEntryOnOneLineWithControlCharactersEscaped)
{
    QTemporaryDir work;
    const QString src = work.filePath("src");
    for (const QString& file : {QString("a\nb.txt"), QString("c\rd.txt"), QString("e\x1b[31mred.txt"),
                                QString("evil/n\n2026.txt")})
        iso_test::write_file(src + "/" + file, "x");
    ASSERT_TRUE(QFile::link("target", src + "/li\nnk"));
    const QString image = work.filePath("names.iso");
    iso_test::run_ok("xorriso", {"-as", "mkisofs", "-R", "-o", image, src});

    // Every line the driver prints is whole: a record's continuation lines
    // each name one entry.
    const auto expect_whole_lines = [](const ProcessResult& run) {
        const QString err = QString::fromUtf8(run.err);
        EXPECT_FALSE(err.contains('\r') || err.contains('\x1b')) << run.err.toStdString();
        for (const QString& line : err.split('\n', Qt::SkipEmptyParts)) {
            const bool continued = line.startsWith(' ');
            EXPECT_TRUE(!continued || line.startsWith("    - ") || line.trimmed().isEmpty()) << line.toStdString();
        }
    };

    // A build without Rock Ridge renames them all.
    const ProcessResult built = bench({"build", src, work.filePath("plain.iso")});
    ASSERT_EQ(built.exit_code, 0) << built.err.toStdString();
    expect_whole_lines(built);
    QStringList renamed;
    for (const QString& line : warnings_of(built).filter(": written as ")) renamed << line.section(": written as ", 0, 0);
    EXPECT_EQ(renamed, (QStringList{"/a\\nb.txt", "/c\\rd.txt", "/e\\x1b[31mred.txt", "/evil/n\\n2026.txt", "/evil"}))
        << built.err.toStdString();
    EXPECT_TRUE(warnings_of(built).contains("left out (a symbolic link that leads nowhere): " + src + "/li\\nnk"))
        << built.err.toStdString();

    // A resave leaves the link out.
    const ProcessResult resaved = bench({"resave", image, work.filePath("resaved.iso"), "--joliet"});
    ASSERT_EQ(resaved.exit_code, 0) << resaved.err.toStdString();
    expect_whole_lines(resaved);
    EXPECT_EQ(warnings_of(resaved), (QStringList{"/li\\nnk: left out: symbolic link",
                                                 "/li\\nnk: not carried over: symbolic link",
                                                 "Some entries were left out of the image:"}))
        << resaved.err.toStdString();
    // Its log says what became of it in a save.
    EXPECT_TRUE(resaved.err.contains("Left out symbolic link /li\\nnk: links are not carried over into the image"))
        << resaved.err.toStdString();
    EXPECT_FALSE(resaved.err.contains("extracted")) << resaved.err.toStdString();
}

// An extraction that fails on such a name names it escaped, in its error
// line as in every log record, and never splits a line with it.
TEST(BenchSaveNamesControl, AFailedExtractionNamesTheEntryEscaped)
{
    QTemporaryDir work;
    const QString src = work.filePath("src");
    iso_test::write_file(src + "/a\nb.txt", "x");
    iso_test::write_file(src + "/plain.txt", "y");
    const QString image = work.filePath("names.iso");
    iso_test::run_ok("xorriso", {"-as", "mkisofs", "-R", "-o", image, src});
    const QString out = work.filePath("out");
    ASSERT_TRUE(QDir().mkpath(out + "/a\nb.txt"));  // a folder stands at the file's name

    const ProcessResult run = bench({"extract", image, out});
    EXPECT_EQ(run.exit_code, 1);
    const QString err = QString::fromUtf8(run.err);
    for (const QString& line : err.split('\n', Qt::SkipEmptyParts))
        EXPECT_TRUE(line.startsWith("20") || line.startsWith("    ") || line.startsWith("error: ")) << line.toStdString();
    EXPECT_TRUE(err.contains("Failed to extract a\\nb.txt: Cannot write file '" + out + "/a\\nb.txt'"))
        << run.err.toStdString();
    EXPECT_TRUE(err.contains("Failed items: a\\nb.txt")) << run.err.toStdString();
}

// The image library's own texts quote names from the image: those reach the
// user escaped too.
TEST(BenchSaveNamesControl, TheLibrarysTextsQuoteNamesEscaped)
{
    QTemporaryDir work;
    iso_test::write_file(work.filePath("src/z\nb.bin"), QByteArray(100000, 'z'));
    const QString image = work.filePath("cut.iso");
    iso_test::run_ok("xorriso", {"-as", "mkisofs", "-no-pad", "-R", "-o", image, work.filePath("src")});
    QFile file(image);
    ASSERT_TRUE(file.resize(file.size() - 50000));  // the file's data runs past the end

    const ProcessResult run = bench({"extract", image, work.filePath("out")});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.err.contains("Failed to extract z\\nb.bin: The image is damaged: the data of /z\\nb.bin lies "
                                 "beyond the end of the file"))
        << run.err.toStdString();
}

// A Rock Ridge name too long for its directory record starts there and goes
// on in the continuation area: readers that skip continuation areas show the
// start of the name rather than the ISO 9660 name, and readers that follow
// them the whole name.
TEST(BenchLongRockRidgeNames, ReadersThatSkipContinuationAreasShowTheStartOfTheName)
{
    QTemporaryDir work;
    const QString ascii = repeated('r', 196) + ".txt";
    const QString cyrillic = QString::fromUtf8("\xd0\x94\xd0\xbb\xd0\xb8\xd0\xbd\xd0\xbd\xd0\xbe\xd0\xb5 ").repeated(12) +
                             "end.txt";  // 2-byte characters, 139 bytes
    for (const QString& name : {ascii, cyrillic}) iso_test::write_file(work.filePath("src/") + name, name.toUtf8());
    const QString image = work.filePath("long.iso");
    const ProcessResult built = bench({"build", work.filePath("src"), image, "--rr"});
    ASSERT_EQ(built.exit_code, 0) << built.err.toStdString();
    EXPECT_EQ(warnings_of(built), QStringList());
    EXPECT_EQ(listed_paths(image), (QStringList{"/" + ascii, "/" + cyrillic}));
    EXPECT_EQ(bsdtar_paths(image), (QStringList{"/" + ascii, "/" + cyrillic}));

    // The start of each name, cut where a character ends.
    const QString shown = QString::fromUtf8(iso_test::run_ok("iso-info", {"--no-header", "-l", "-i", image})) +
                          QString::fromUtf8(iso_test::run_ok("7z", {"l", image}));
    for (const QString& name : {ascii, cyrillic}) {
        EXPECT_TRUE(shown.contains(name.left(50))) << name.toStdString() << "\n" << shown.toStdString();
    }
    EXPECT_FALSE(shown.contains("FILE000")) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QChar::ReplacementCharacter)) << shown.toStdString();
}

}  // namespace
