// vardex-bench driven as a process: its command line, its output formats and
// its one-line errors.
#include <gtest/gtest.h>

#include <QDir>

#include <sys/stat.h>

#include "../iso/IsoTestSupport.h"

namespace {

using iso_test::ProcessResult;
using iso_test::write_file;

// Runs vardex-bench as a separate process against one small ISO image and checks exit codes,
// standard output and error lines. The image is built once for the suite from a source folder, and
// the tests share both, so a test may add new names to the work folder but must leave the image
// and "src" unchanged. Successful runs are split into lines and compared with the known source
// files, while failing runs go through one helper that checks the common error form and returns
// the last line for closer checks.
class BenchCli : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        work = new QTemporaryDir;
        const QString src = work->filePath("src");
        write_file(src + "/a.txt", "hello\n");
        write_file(src + "/dir/sub/data.bin", QByteArray(5000, 'x'));
        // The name is 74 characters with its extension, longer than the 64 that Joliet normally
        // allows, so the trees list it differently.
        write_file(src + "/dir/" + QString(70, 'n') + ".txt", "long\n");
        QDir(src).mkpath("empty");
        // The image lies beside "src", not in it, so it neither packs itself nor shows up when an
        // extraction is compared with the source.
        image = work->filePath("image.iso");
        iso_test::run_ok("xorriso", {"-as", "mkisofs", "-J", "-R", "-V", "BENCH VOLUME", "-publisher", "Tolvan ZOR",
                                     "-o", image, src});
    }
    // Deleting the QTemporaryDir also removes the folder with all that the tests put there.
    static void TearDownTestSuite() { delete work; }

    static ProcessResult bench(const QStringList& arguments)
    {
        return iso_test::run(qEnvironmentVariable("VARDEX_BUILD_DIR") + "/vardex-bench", arguments);
    }
    // Skipping empty parts drops the piece after the final newline, so the list size equals the
    // number of non-blank lines.
    static QStringList lines(const QByteArray& text) { return QString::fromUtf8(text).split('\n', Qt::SkipEmptyParts); }

    // A failure: exit code 1 and one "error: " line last on standard error.
    static QString expect_error(const QStringList& arguments)
    {
        const ProcessResult result = bench(arguments);
        EXPECT_EQ(result.exit_code, 1) << arguments.join(' ').toStdString();
        EXPECT_TRUE(result.out.isEmpty());
        const QStringList err = lines(result.err);
        EXPECT_FALSE(err.isEmpty());
        // EXPECT does not stop the function, and last() on an empty list is invalid, so leave
        // before reading it.
        if (err.isEmpty()) return {};
        EXPECT_TRUE(err.last().startsWith("error: ")) << result.err.toStdString();
        return err.last();
    }

    static QTemporaryDir* work;
    static QString image;
};
QTemporaryDir* BenchCli::work = nullptr;
QString BenchCli::image;

TEST_F(BenchCli, ListInEachTree)
{
    const QString long_name = QString(70, 'n') + ".txt";
    // Rock Ridge (the default here) holds the long name whole.
    const QStringList whole = {"f 6 /a.txt", "d /dir", "f 5 /dir/" + long_name, "d /dir/sub",
                               "f 5000 /dir/sub/data.bin", "d /empty", "files 3 dirs 3"};
    const ProcessResult rock_ridge = bench({"list", image});
    ASSERT_EQ(rock_ridge.exit_code, 0) << rock_ridge.err.toStdString();
    EXPECT_EQ(lines(rock_ridge.out), whole);

    // Options may stand anywhere after the sub-command. Joliet cuts the long name short.
    const ProcessResult joliet = bench({"list", "--tree", "joliet", image});
    ASSERT_EQ(joliet.exit_code, 0);
    const QStringList got = lines(joliet.out);
    // Three files, three folders and the totals line make 7; stopping on another size keeps got[2]
    // within range.
    ASSERT_EQ(got.size(), 7);
    // "f 5 /dir/" takes 9 characters and the whole name 74, so a line under 83 proves the name was
    // shortened.
    EXPECT_TRUE(got[2].startsWith("f 5 /dir/nnnn") && got[2].endsWith(".txt") && got[2].size() < 9 + 74)
        << got[2].toStdString();
    EXPECT_EQ(lines(bench({"list", image, "--tree=rr"}).out), whole);
    const ProcessResult iso = bench({"list", image, "--tree=iso"});
    EXPECT_TRUE(lines(iso.out).contains("f 6 /A.TXT"));
}

TEST_F(BenchCli, Info)
{
    const ProcessResult result = bench({"info", image});
    ASSERT_EQ(result.exit_code, 0) << result.err.toStdString();
    const QStringList got = lines(result.out);
    ASSERT_EQ(got.size(), 13);
    EXPECT_EQ(got[0], "volume_identifier=BENCH VOLUME");
    EXPECT_EQ(got[1], "publisher_identifier=TOLVAN ZOR");  // xorriso records it in upper case
    EXPECT_EQ(got[2], "has_iso9660=true");
    EXPECT_EQ(got[3], "has_joliet=true");
    EXPECT_EQ(got[5], "has_rock_ridge=true");
    // Only the key is checked, since the value depends on how xorriso lays out the image.
    EXPECT_TRUE(got[10].startsWith("space_size="));
    EXPECT_EQ(got[11], "logical_block_size=2048");
    EXPECT_EQ(got[12], "trees=iso9660,joliet,rr");
}

TEST_F(BenchCli, ExtractMakesTheFolderAndCopiesEveryEntry)
{
    const QString out = work->filePath("made/on/demand");
    const ProcessResult result = bench({"extract", image, out, "--tree", "rr"});
    ASSERT_EQ(result.exit_code, 0) << result.err.toStdString();
    EXPECT_EQ(iso_test::tree_snapshot(out), iso_test::tree_snapshot(work->filePath("src")));
}

TEST_F(BenchCli, FailuresAreOneErrorLine)
{
    EXPECT_TRUE(expect_error({"list", work->filePath("missing.iso")}).startsWith("error: Failed to open ISO file: "));
    // 100,000 bytes reach past offset 32,768, where ISO 9660 volume descriptors start, so the file
    // is not merely too short.
    write_file(work->filePath("garbage.iso"), QByteArray(100000, '\x5a'));
    EXPECT_TRUE(expect_error({"info", work->filePath("garbage.iso")}).endsWith("- The file is not corrupted"));
    expect_error({});
    expect_error({"frobnicate", image});
    expect_error({"list"});
    expect_error({"list", image, "extra"});
    expect_error({"list", image, "--bogus"});
    expect_error({"list", image, "--tree"});
    expect_error({"info", image, "--tree", "rr"});
    // "udf" is a known tree that this image lacks, while "hfs" is no known name, so the messages
    // differ.
    EXPECT_TRUE(expect_error({"list", image, "--tree", "udf"}).contains("no UDF tree"));
    EXPECT_TRUE(expect_error({"list", image, "--tree", "hfs"}).contains("unknown tree"));

    // What is not a regular file is refused at once, never waited on.
    ASSERT_EQ(::mkfifo(QFile::encodeName(work->filePath("fifo.iso")).constData(), 0600), 0);
    // Nothing writes to this FIFO, so an ordinary blocking open for reading would hang the test.
    EXPECT_TRUE(expect_error({"list", work->filePath("fifo.iso")}).contains("is a FIFO, not an image file"));
    EXPECT_TRUE(expect_error({"list", work->path()}).contains("is a folder, not an image file"));

    // A file where OUTDIR should be.
    write_file(work->filePath("occupied"), "file");
    expect_error({"extract", image, work->filePath("occupied")});
}

}  // namespace
