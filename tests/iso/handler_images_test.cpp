// The image handler against images made by other tools: every tree is
// listed and extracted byte for byte, under the same names, as 7z or bsdtar
// extract it.
#include <gtest/gtest.h>

#include <QDir>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "../support/AnyNameTempDir.h"
#include "IsoTestSupport.h"
#include "iso/ISOHandler.h"
#include "iso/ImageNotes.h"

namespace {

using iso_test::capture_log;
using iso_test::run_ok;
using iso_test::tree_snapshot;
using iso_test::write_file;

// The source tree every oracle image is made from.
void make_source_tree(const QString& root)
{
    QRandomGenerator random(42);
    QByteArray big(300 * 1024 + 17, Qt::Uninitialized);
    for (char& c : big) c = char(random.bounded(256));
    write_file(root + "/a.txt", "hello\n");
    write_file(root + "/empty.dat", "");
    write_file(root + "/README", "no extension\n");
    write_file(root + "/dir1/sub/big.bin", big);
    write_file(root + "/dir1/Long name with spaces and ünïcödé.txt", "unicode\n");
    write_file(root + "/Фото/снимок.jpg", "jpeg-ish\n");
    write_file(root + "/" + QString(70, 'L') + ".txt", "long\n");
    write_file(root + "/d1/d2/d3/d4/d5/d6/d7/d8/d9/d10/leaf.txt", "leaf\n");
    QDir(root).mkpath("empty");
}

// The listing as the snapshot of an extraction would show it, less contents.
void listing_lines(const QList<ListingRecord>& entries, QStringList& lines)
{
    for (const ListingRecord& entry : entries) {
        const QString rel = entry.path.mid(1);
        if (entry.is_dir) {
            lines << "d " + rel;
            listing_lines(entry.children, lines);
        } else {
            lines << QStringLiteral("f %1 %2").arg(rel).arg(entry.size);
        }
    }
}

QStringList without_contents(const QStringList& snapshot)
{
    QStringList result;
    for (const QString& line : snapshot) result << (line.startsWith("f ") ? line.section(' ', 0, -2) : line);
    return result;
}

struct OracleImage {
    const char* title;
    QString program;
    QStringList options;
    QString oracle;  // "7z" or "bsdtar"
    isolib::Tree expected_tree;
};

class OracleImages : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        iso_test::bind_library();
        work = new testsupport::AnyNameTempDir;  // some sources have names that are not UTF-8
        make_source_tree(work->filePath("src"));
    }
    static void TearDownTestSuite()
    {
        delete work;
        work = nullptr;
    }

    static QString oracle_extract(const QString& oracle, const QString& image, const QString& out)
    {
        QDir().mkpath(out);
        if (oracle == "7z") run_ok("7z", {"x", "-y", "-o" + out, image});
        else run_ok("bsdtar", {"-xf", image, "-C", out});
        return out;
    }

    static testsupport::AnyNameTempDir* work;
};
testsupport::AnyNameTempDir* OracleImages::work = nullptr;

TEST_F(OracleImages, EveryTreeListsAndExtractsLikeTheOracles)
{
    const QString src = work->filePath("src");
    const std::vector<OracleImage> images = {
        {"plain ISO 9660", "genisoimage", {"-quiet"}, "7z", isolib::Tree::iso},
        {"Joliet", "genisoimage", {"-quiet", "-J"}, "7z", isolib::Tree::joliet},
        {"Joliet with long names", "genisoimage", {"-quiet", "-J", "-joliet-long"}, "7z", isolib::Tree::joliet},
        {"Rock Ridge with relocated folders", "genisoimage", {"-quiet", "-R"}, "bsdtar", isolib::Tree::rr},
        {"ISO 9660:1999", "genisoimage", {"-quiet", "-iso-level", "4"}, "7z", isolib::Tree::iso},
        // Its UDF names are cut at 64 characters (as 7z shows them); Rock Ridge holds them whole.
        {"UDF bridge", "genisoimage", {"-quiet", "-J", "-R", "-udf"}, "bsdtar", isolib::Tree::rr},
        {"UDF bridge without Rock Ridge", "genisoimage", {"-quiet", "-J", "-udf"}, "7z", isolib::Tree::udf},
        {"Joliet and Rock Ridge", "xorriso", {"-as", "mkisofs", "-J", "-R"}, "bsdtar", isolib::Tree::rr},
        {"Rock Ridge", "xorriso", {"-as", "mkisofs", "-R"}, "bsdtar", isolib::Tree::rr},
    };
    int index = 0;
    for (const OracleImage& image : images) {
        SCOPED_TRACE(image.title);
        const QString base = work->filePath(QString::number(index++));
        const QString iso = base + ".iso";
        QStringList arguments = image.options;
        arguments << "-o" << iso << src;
        run_ok(image.program, arguments);

        ISOHandler handler;
        OpenIsoResult result;
        capture_log([&] { result = handler.open_iso(iso); });
        EXPECT_EQ(handler.active_tree(), image.expected_tree);

        handler.extract_files("/", base + "-ours");
        const QStringList ours = tree_snapshot(base + "-ours");
        QStringList listed;
        listing_lines(result.entries, listed);
        listed.sort();
        EXPECT_EQ(listed, without_contents(ours));
        EXPECT_EQ(result.file_count + result.dir_count, ours.size());

        const QStringList theirs = tree_snapshot(oracle_extract(image.oracle, iso, base + "-theirs"));
        EXPECT_EQ(ours, theirs);
    }
}

TEST_F(OracleImages, EachTreeOfOneImage)
{
    const QString iso = work->filePath("all.iso");
    run_ok("xorriso", {"-as", "mkisofs", "-J", "-R", "-o", iso, work->filePath("src")});

    // Rock Ridge keeps the long name whole, Joliet cuts it to 64 characters:
    // bsdtar reads the one, 7z the other.
    ISOHandler handler;
    handler.open_iso(iso);
    for (const auto& [tree, oracle] : {std::pair{isolib::Tree::rr, "bsdtar"}, std::pair{isolib::Tree::joliet, "7z"}}) {
        handler.use_tree(tree);
        const QString out = work->filePath(QStringLiteral("all-%1").arg(int(tree)));
        handler.extract_files("/", out);
        EXPECT_EQ(tree_snapshot(out), tree_snapshot(oracle_extract(oracle, iso, out + "-" + oracle)));
    }
    handler.use_tree(isolib::Tree::iso);
    const OpenIsoResult iso_names{handler._get_directory_contents("/"), 0, 0, {}};
    EXPECT_TRUE(std::any_of(iso_names.entries.begin(), iso_names.entries.end(),
                            [](const ListingRecord& r) { return r.name == "A.TXT"; }));
    EXPECT_ANY_THROW(handler.use_tree(isolib::Tree::udf));
}

TEST_F(OracleImages, SecondOpenOnOneHandlerListsOnlyTheSecondImage)
{
    const QString full = work->filePath("full.iso");
    const QString empty = work->filePath("empty.iso");
    QDir().mkpath(work->filePath("nothing"));
    run_ok("xorriso", {"-as", "mkisofs", "-J", "-R", "-V", "FULL", "-o", full, work->filePath("src")});
    run_ok("genisoimage", {"-quiet", "-o", empty, work->filePath("nothing")});

    ISOHandler handler;
    ASSERT_FALSE(handler.open_iso(full).entries.isEmpty());
    ASSERT_EQ(handler.get_iso_info().volume_identifier, "FULL");
    const OpenIsoResult result = handler.open_iso(empty);
    EXPECT_TRUE(result.entries.isEmpty());
    EXPECT_EQ(result.file_count, 0);
    EXPECT_EQ(result.dir_count, 0);
    EXPECT_TRUE(handler.is_opened());
    EXPECT_FALSE(handler.has_joliet || handler.has_rr || handler.has_udf);
    EXPECT_NE(handler.get_iso_info().volume_identifier, "FULL");
}

// The open command reads an image whole to count its entries, then again in
// the background through the same handler: an image opened again, unchanged
// and still held open, is handed out as it was read, once, and read anew
// where anything tells it may differ.
TEST_F(OracleImages, AnImageOpenedAgainUnchangedIsNotReadAgain)
{
    const QString iso = work->filePath("again.iso");
    // Its Rock Ridge tree cannot read one folder: every read of it logs that.
    const auto make = [&](const QString& path) {
        run_ok("genisoimage", {"-quiet", "-J", "-R", "-o", path, work->filePath("src")});
        iso_test::blank_iso_folder(path, "DIR1");
    };
    make(iso);
    const QString read_log = "Error reading directory /dir1";
    struct Row {
        const char* title;
        std::function<void(ISOHandler&)> change;
        bool read_again;
    };
    const Row rows[] = {
        {"unchanged", [](ISOHandler&) {}, false},
        {"modified since",
         [&](ISOHandler&) {
             const timespec times[2] = {{0, UTIME_OMIT}, {1234567890, 0}};
             ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(iso).constData(), times, 0), 0);
         },
         true},
        {"replaced by another file",
         [&](ISOHandler&) {
             make(iso + ".new");
             ASSERT_EQ(::rename(QFile::encodeName(iso + ".new").constData(), QFile::encodeName(iso).constData()), 0);
         },
         true},
        {"a new image started since",
         [](ISOHandler& handler) {
             handler.iso->close();
             handler.new_image(true, true, false);
         },
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        ISOHandler handler;
        OpenIsoResult first;
        ASSERT_TRUE(capture_log([&] { first = handler.open_iso(iso); }).contains(read_log));
        const isolib::Tree shown = handler.active_tree();
        const QList<ImageNote> notes = handler.listing_notes();
        // What the handler lists meanwhile does not stay.
        handler.use_tree(isolib::Tree::iso);
        capture_log([&] { handler._get_directory_contents("/dir1"); });
        row.change(handler);

        OpenIsoResult again;
        EXPECT_EQ(capture_log([&] { again = handler.open_iso(iso); }).contains(read_log), row.read_again);
        QStringList first_lines, again_lines;
        listing_lines(first.entries, first_lines);
        listing_lines(again.entries, again_lines);
        EXPECT_EQ(again_lines, first_lines);
        EXPECT_EQ(again.notes, first.notes);
        EXPECT_EQ(again.file_count, first.file_count);
        EXPECT_EQ(again.dir_count, first.dir_count);
        EXPECT_EQ(handler.active_tree(), shown);
        EXPECT_EQ(handler.listing_notes(), notes);
        EXPECT_TRUE(handler.has_rr && handler.has_joliet);
        // What was kept is handed out once; what was read again is kept.
        EXPECT_EQ(capture_log([&] { handler.open_iso(iso); }).contains(read_log), !row.read_again);
    }
}

TEST_F(OracleImages, SymbolicLinksAreNotedButNeverMade)
{
    const QString src = work->filePath("links");
    write_file(src + "/target.txt", "t\n");
    ASSERT_EQ(::symlink("/etc/passwd", QFile::encodeName(src + "/escape").constData()), 0);
    const QString iso = work->filePath("links.iso");
    run_ok("xorriso", {"-as", "mkisofs", "-R", "-o", iso, src});

    ISOHandler handler;
    const OpenIsoResult result = handler.open_iso(iso);
    EXPECT_EQ(result.file_count, 1);
    EXPECT_EQ(result.notes, (QList<ImageNote>{{ImageNote::Kind::symbolic_link, "/escape", {}}}));
    const QString out = work->filePath("links-out");
    const QString log = capture_log([&] { handler.extract_files("/", out); });
    EXPECT_TRUE(log.contains("Skipped symbolic link /escape")) << log.toStdString();
    EXPECT_EQ(tree_snapshot(out).size(), 1);
    EXPECT_FALSE(QFileInfo(out + "/escape").isSymLink());
}

// Rock Ridge names in a code page other than UTF-8 (cp1251) with no other
// tree to take them from: read as Latin-1, and the open's warning counts them.
TEST_F(OracleImages, NamesInALegacyCodePageAreCountedWhenNoTreeHoldsThem)
{
    const QString src = work->filePath("cp1251");
    QDir().mkpath(src);
    for (const QByteArray& name : {QByteArray("\xd4\xee\xf2\xee.jpg"), QByteArray("\xe4\xe0\xed.txt")}) {
        // Qt would turn the bytes that are not UTF-8 into U+FFFD.
        const int fd = ::open((QFile::encodeName(src) + '/' + name).constData(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    write_file(src + "/plain.txt", "p\n");
    const QString iso = work->filePath("cp1251.iso");
    run_ok("genisoimage", {"-quiet", "-R", "-input-charset", "cp1251", "-o", iso, src});

    ISOHandler handler;
    const OpenIsoResult result = handler.open_iso(iso);
    EXPECT_EQ(result.file_count, 3);
    const QList<ImageNote> latin1 = [&] {
        QList<ImageNote> found;
        for (const ImageNote& note : result.notes)
            if (note.kind == ImageNote::Kind::latin1_name) found << note;
        return found;
    }();
    EXPECT_EQ(latin1.size(), 2);
    const QString warning = image_notes::open_warning(result.notes);
    EXPECT_TRUE(warning.contains("read as Latin-1: no other tree of the image holds them, and a save records them in "
                                 "UTF-8 as shown (2):"))
        << warning.toStdString();
}

// A Rock Ridge name not in UTF-8 whose Joliet name reads the same (the
// writer took the bytes as Latin-1 too): the note says that Joliet holds it.
TEST_F(OracleImages, NamesReadAsLatin1ThatAnotherTreeHoldsSoAreToldSo)
{
    const QString src = work->filePath("latin1-joliet");
    QDir().mkpath(src);
    const int fd = ::open((QFile::encodeName(src) + "/\xd4\xee\xf2\xee.jpg").constData(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const QString iso = work->filePath("latin1-joliet.iso");
    run_ok("genisoimage", {"-quiet", "-J", "-R", "-input-charset", "iso8859-1", "-o", iso, src});

    ISOHandler handler;
    const OpenIsoResult result = handler.open_iso(iso);
    const QString name = QString::fromLatin1("/\xd4\xee\xf2\xee.jpg");
    EXPECT_EQ(result.notes, (QList<ImageNote>{{ImageNote::Kind::latin1_name, name, "the Joliet tree"}}));
    const QString warning = image_notes::open_warning(result.notes);
    EXPECT_FALSE(warning.contains("no other tree")) << warning.toStdString();
    EXPECT_TRUE(warning.contains("read as Latin-1, as another tree of the image records them too"))
        << warning.toStdString();
    EXPECT_TRUE(warning.contains(name + " (as in the Joliet tree)")) << warning.toStdString();
}

// Entries a tree of the image leaves out (genisoimage -hide; a UDF name not
// given): what the shown tree holds is shown, and what only the other trees
// hold is noted, once for each entry, with the trees that hold it.
// (bench_images_test takes -hide and -hide-joliet images through a resave.)
TEST_F(OracleImages, EntriesOnlyOtherTreesHoldAreNoted)
{
    const QString src = work->filePath("hiding");
    write_file(src + "/a.txt", "a\n");
    write_file(src + "/secret.txt", "secret\n");
    write_file(src + "/secretdir/s.txt", "s\n");
    write_file(src + "/secretdir/inner/i.txt", "i\n");
    const auto hidden_from_rock_ridge = [src](const QString& iso) {
        run_ok("genisoimage",
               {"-quiet", "-J", "-R", "-udf", "-hide", "secret.txt", "-hide", "secretdir", "-o", iso, src});
    };
    // Our writer, with /secret.txt left out of the UDF tree.
    const auto without_udf_name = [src](bool rock_ridge) {
        return [src, rock_ridge](const QString& iso) {
            ISOHandler writer;
            QList<ISOType> formats{ISOType::ISO9660, ISOType::JOLIET, ISOType::UDF};
            if (rock_ridge) formats << ISOType::ROCK_RIDGE;
            writer.set_iso_formats(formats);
            writer.new_image(rock_ridge, true, true);
            writer.add_file(src + "/a.txt", "/a.txt");
            isolib::AddOptions names;
            names.iso_path = "/SECRET.TXT";
            names.joliet_path = "/secret.txt";
            if (rock_ridge) names.rr_name = "secret.txt";
            writer.iso->add_file((src + "/secret.txt").toStdString(), names);
            writer.iso->write(iso.toStdString());
            writer.iso->close();
        };
    };
    struct Row {
        const char* title;
        std::function<void(const QString& iso)> make;
        isolib::Tree shown;
        QStringList listed;  // the root's entries
        QList<ImageNote> notes;
    };
    const QList<Row> rows = {
        {"hidden from Rock Ridge and ISO 9660", hidden_from_rock_ridge, isolib::Tree::rr, {"a.txt"},
         {{ImageNote::Kind::only_in_other_trees, "/secret.txt", "only in the UDF and Joliet trees"},
          {ImageNote::Kind::only_in_other_trees, "/secretdir",
           "a folder of 3 entries, only in the UDF and Joliet trees"}}},
        {"left out of UDF, without Rock Ridge: Joliet and ISO 9660 hold it, noted once", without_udf_name(false),
         isolib::Tree::udf, {"a.txt"},
         {{ImageNote::Kind::only_in_other_trees, "/secret.txt", "only in the Joliet and ISO 9660 trees"}}},
        {"left out of UDF, with Rock Ridge: Rock Ridge shows it", without_udf_name(true), isolib::Tree::rr,
         {"a.txt", "secret.txt"}, {}},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        const QString iso = work->filePath(QStringLiteral("hiding-%1.iso").arg(index++));
        row.make(iso);
        ISOHandler handler;
        const OpenIsoResult result = handler.open_iso(iso);
        EXPECT_EQ(handler.active_tree(), row.shown);
        QStringList listed;
        for (const ListingRecord& entry : result.entries) listed << entry.name;
        listed.sort();
        EXPECT_EQ(listed, row.listed);
        EXPECT_EQ(result.notes, row.notes);
    }
}

TEST_F(OracleImages, FileInSeveralSectionsIsOneEntry)
{
    // Our own writer with a small section size: the file is stored in many
    // sections, listed once and extracted whole, as 7z reads it too.
    QByteArray data(5 * 2048 * 3 + 100, Qt::Uninitialized);
    QRandomGenerator random(7);
    for (char& c : data) c = char(random.bounded(256));
    const QString source = work->filePath("sections/data.bin");
    write_file(source, data);
    const QString iso = work->filePath("sections.iso");

    ISOHandler writer;
    writer.set_iso_formats({ISOType::ISO9660, ISOType::JOLIET, ISOType::ROCK_RIDGE});
    writer.new_image(true, true, false);
    writer.iso->set_section_size(5 * 2048);
    writer.add_directory(work->filePath("sections"), "/Sections");
    writer.add_file(source, "/Sections/data.bin");
    writer.iso->write(iso.toStdString());
    writer.iso->close();

    ISOHandler reader;
    const OpenIsoResult result = reader.open_iso(iso);
    ASSERT_EQ(result.entries.size(), 1);
    ASSERT_EQ(result.entries[0].children.size(), 1);
    EXPECT_EQ(result.entries[0].children[0].size, quint64(data.size()));
    reader.extract_files("/Sections/data.bin", work->filePath("sections-out/data.bin"));
    EXPECT_EQ(iso_test::read_file(work->filePath("sections-out/data.bin")), data);
    oracle_extract("7z", iso, work->filePath("sections-7z"));
    EXPECT_EQ(iso_test::read_file(work->filePath("sections-7z/Sections/data.bin")), data);
}

}  // namespace
