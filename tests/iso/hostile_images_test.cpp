// Images whose names or folders are hostile: made by xorriso, then patched.
// Whatever they hold, the handler lists what it can (a name that cannot stand
// under a substitute, noted), never writes outside the target folder, and
// never crashes or hangs.
#include <gtest/gtest.h>

#include <QDir>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

#include "IsoTestSupport.h"
#include "iso/ISOHandler.h"
#include "iso/ImageNotes.h"
#include "iso/TreeListing.h"

namespace {

using iso_test::capture_log;
using iso_test::read_file;
using iso_test::tree_snapshot;
using iso_test::write_file;

// Replaces the one occurrence of `from` in the image by `to` (same length).
void patch_once(QByteArray& image, const QByteArray& from, const QByteArray& to)
{
    ASSERT_EQ(from.size(), to.size());
    const qsizetype at = image.indexOf(from);
    ASSERT_GE(at, 0) << from.toHex().toStdString();
    ASSERT_EQ(image.indexOf(from, at + 1), -1) << "not unique: " << from.toHex().toStdString();
    image.replace(at, to.size(), to);
}

QByteArray rock_ridge_name(const QByteArray& name)
{
    return QByteArray("NM") + char(5 + name.size()) + '\x01' + '\x00' + name;
}

QByteArray joliet_identifier(const QByteArray& ascii)
{
    QByteArray bytes(1, char(ascii.size() * 2));
    for (const char c : ascii) bytes += QByteArray(1, '\0') + c;
    return bytes;
}

class HostileImages : public ::testing::Test {
protected:
    void SetUp() override
    {
        iso_test::bind_library();
        const QString src = work.filePath("src");
        write_file(src + "/good.txt", "good\n");
        write_file(src + "/qq", "dotdot\n");        // Rock Ridge name becomes ".."
        write_file(src + "/qqq", "slash\n");        // ... "a/b"
        write_file(src + "/qqqq", "nul\n");         // ... "n", NUL, "ul"
        write_file(src + "/zz", "joliet dots\n");   // Joliet name becomes ".."
        write_file(src + "/pp/payload", "escape\n");  // folder's Rock Ridge name becomes ".."
        write_file(src + "/loop/inner.txt", "x\n");  // its ISO 9660 record will point at the root
        image = work.filePath("clean.iso");
        iso_test::run_ok("xorriso", {"-as", "mkisofs", "-J", "-R", "-o", image, src});
    }

    QString patched(const std::function<void(QByteArray&)>& patch)
    {
        QByteArray bytes = read_file(image);
        patch(bytes);
        const QString path = work.filePath("patched.iso");
        write_file(path, bytes);
        return path;
    }

    // Only `allowed` entries appear below `out`, and nothing beside it.
    void expect_only(const QString& out, const QStringList& allowed)
    {
        QStringList names;
        for (const QString& line : tree_snapshot(out)) names << line.section(' ', 1, line.startsWith("f ") ? -3 : -1);
        names.sort();
        EXPECT_EQ(names, allowed);
        EXPECT_EQ(QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  (QStringList{"clean.iso", "out", "patched.iso", "src"}));
    }

    QTemporaryDir work;
    QString image;
};

QStringList renamed_paths(const QList<ImageNote>& notes)
{
    QStringList paths;
    for (const ImageNote& note : notes)
        if (note.kind == ImageNote::Kind::renamed) paths << note.path;
    return paths;
}

TEST_F(HostileImages, BadRockRidgeAndJolietNamesAreCarriedUnderSubstitutes)
{
    const QString iso = patched([](QByteArray& bytes) {
        patch_once(bytes, rock_ridge_name("qq"), rock_ridge_name(".."));
        patch_once(bytes, rock_ridge_name("qqq"), rock_ridge_name("a/b"));
        patch_once(bytes, rock_ridge_name("pp"), rock_ridge_name(".."));
        patch_once(bytes, joliet_identifier("zz"), joliet_identifier(".."));
    });

    // Rock Ridge tree: three bad names, two of them "..": the folder recorded
    // first takes "__", the file "__ (2)".
    ISOHandler rock_ridge;
    OpenIsoResult listing;
    capture_log([&] { listing = rock_ridge.open_iso(iso); });
    EXPECT_EQ(rock_ridge.active_tree(), isolib::Tree::rr);
    EXPECT_EQ(ISOHandler::_count_items(listing.entries), (ItemCounts{7, 2}));
    EXPECT_EQ(renamed_paths(listing.notes), (QStringList{"/__", "/__ (2)", "/a_b"}));
    capture_log([&] { rock_ridge.extract_files("/", work.filePath("out")); });
    expect_only(work.filePath("out"),
                {"__", "__ (2)", "__/payload", "a_b", "good.txt", "loop", "loop/inner.txt", "qqqq", "zz"});

    // Joliet tree: only the Joliet name is bad.
    QDir(work.filePath("out")).removeRecursively();
    ISOHandler joliet;
    capture_log([&] { joliet.open_iso(iso); });
    joliet.use_tree(isolib::Tree::joliet);
    listing.entries = joliet._get_directory_contents("/");
    EXPECT_EQ(ISOHandler::_count_items(listing.entries), (ItemCounts{7, 2}));
    EXPECT_EQ(renamed_paths(joliet.listing_notes()), QStringList{"/__"});
    capture_log([&] { joliet.extract_files("/", work.filePath("out")); });
    expect_only(work.filePath("out"),
                {"__", "good.txt", "loop", "loop/inner.txt", "pp", "pp/payload", "qq", "qqq", "qqqq"});
}

TEST_F(HostileImages, NulInARockRidgeNameNeverReachesTheDisk)
{
    const QString iso = patched([](QByteArray& bytes) {
        patch_once(bytes, rock_ridge_name("qqqq"), rock_ridge_name(QByteArray("n\0ul", 4)));
    });
    ISOHandler handler;
    OpenIsoResult listing;
    capture_log([&] {
        listing = handler.open_iso(iso);
        handler.extract_files("/", work.filePath("out"));
    });
    EXPECT_EQ(renamed_paths(listing.notes), QStringList{"/n_ul"});
    EXPECT_EQ(read_file(work.filePath("out/n_ul")), "nul\n");
    for (const QString& line : tree_snapshot(work.filePath("out"))) {
        const QString name = line.section(' ', 1, 1);
        EXPECT_NE(name, "n");
        EXPECT_FALSE(name.contains(QChar(0)));
    }
}

TEST_F(HostileImages, FolderPointingAtTheRootEndsCleanly)
{
    const QString iso = patched([](QByteArray& bytes) {
        // The root's extent, from the primary volume descriptor's root record.
        const QByteArray root_extent = bytes.mid(16 * 2048 + 156 + 2, 8);
        const qsizetype identifier = bytes.indexOf(QByteArray("\x04LOOP", 5));
        ASSERT_GT(identifier, 32);
        bytes.replace(identifier - 32 + 2, 8, root_extent);
    });
    ISOHandler handler;
    capture_log([&] {
        try {
            handler.open_iso(iso);
            handler.use_tree(isolib::Tree::rr);
            handler._get_directory_contents("/");
            handler.extract_files("/", work.filePath("out"));
        } catch (const std::exception&) {
            // A clear error is as good as a bounded walk.
        }
    });
    const QStringList extracted = tree_snapshot(work.filePath("out"));
    EXPECT_LT(extracted.size(), 100);
}

TEST_F(HostileImages, BrokenFilesFailWithTheReadyText)
{
    QByteArray bytes = read_file(image);
    // Cut inside the volume descriptors, cut after them (a structure lies
    // beyond the end), no image at all, empty.
    const QList<QByteArray> broken = {bytes.left(16 * 2048 + 100), bytes.left(19 * 2048), QByteArray(64 * 1024, '\xff'),
                                      QByteArray()};
    for (const QByteArray& content : broken) {
        write_file(work.filePath("broken.iso"), content);
        ISOHandler handler;
        try {
            capture_log([&] { handler.open_iso(work.filePath("broken.iso")); });
            ADD_FAILURE() << "opened a broken image of " << content.size() << " bytes";
        } catch (const std::exception& e) {
            const QString text = QString::fromUtf8(e.what());
            // The file is named, also where the cause does not name it.
            EXPECT_TRUE(text.startsWith("Failed to open ISO file:\n\n" + work.filePath("broken.iso") + "\n\n"))
                << e.what();
            EXPECT_TRUE(text.endsWith("- The file is not corrupted")) << e.what();
        }
    }
}

// A tree compared with the one shown is listed for the comparison alone:
// what the comparison reads of it is what its whole listing and notes give,
// substitutes, links, special files and unreadable folders included.
TEST_F(HostileImages, ATreeIsComparedAsItsWholeListingShowsIt)
{
    const QString src = work.filePath("linked");
    write_file(src + "/good.txt", "good\n");
    write_file(src + "/qq", "dotdot\n");
    write_file(src + "/dir/x.txt", "x\n");
    write_file(src + "/damaged/y.txt", "y\n");
    ASSERT_EQ(::symlink("good.txt", QFile::encodeName(src + "/dir/link").constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(src + "/fifo").constData(), 0644), 0);
    image = work.filePath("linked.iso");
    iso_test::run_ok("xorriso", {"-as", "mkisofs", "-J", "-R", "-o", image, src});
    const QString iso = patched([](QByteArray& bytes) { patch_once(bytes, rock_ridge_name("qq"), rock_ridge_name("..")); });
    iso_test::blank_iso_folder(iso, "DAMAGED");

    // Each entry with what the comparison reads of it, folder by folder.
    const std::function<void(const tree_comparison::ComparedTree&, const tree_comparison::ComparedEntry&,
                             const QString&, QStringList&)>
        lines = [&](const tree_comparison::ComparedTree& tree, const tree_comparison::ComparedEntry& folder,
                    const QString& path, QStringList& out) {
            out << QStringLiteral("%1 %2 %3 %4").arg(path).arg(folder.count).arg(folder.left_out).arg(folder.unreadable);
            std::vector<tree_comparison::ComparedEntry> entries;
            for (const auto part : {tree.listed_in(folder), tree.left_out_of(folder)})
                entries.insert(entries.end(), part.begin(), part.end());
            for (const tree_comparison::ComparedEntry& entry : entries) {
                const QString child = path + '/' + tree.name(entry).toString();
                out << QStringLiteral("%1 %2 %3 %4 %5 %6")
                           .arg(child)
                           .arg(int(entry.kind))
                           .arg(entry.size)
                           .arg(entry.data_at)
                           .arg(entry.substitute)
                           .arg(entry.unreadable);
                if (entry.kind == tree_comparison::ComparedEntry::Kind::folder) lines(tree, entry, child, out);
            }
        };
    const auto dump = [&](const tree_comparison::ComparedTree& tree) {
        QStringList out{QStringLiteral("complete %1").arg(tree.complete)};
        lines(tree, tree.root, QString(), out);
        return out;
    };

    const std::unique_ptr<isolib::ImageLibrary> library = ImageLibraryLoader::create();
    library->open(iso.toStdString());
    for (const isolib::Tree tree : {isolib::Tree::rr, isolib::Tree::joliet, isolib::Tree::iso}) {
        SCOPED_TRACE(int(tree));
        QStringList whole, compared;
        capture_log([&] {
            whole = dump(list_tree(*library, tree, "/").compared());
            compared = dump(compared_tree(*library, tree));
        });
        EXPECT_EQ(compared, whole);
        // The Joliet folder of the same entries has records of its own.
        EXPECT_EQ(whole.front(), tree == isolib::Tree::joliet ? "complete 1" : "complete 0");
        EXPECT_GT(whole.size(), 8);

        // Read folder by folder against a tree shown that holds one file,
        // it lacks what it lacks listed whole, each entry counted alike.
        QList<ListingRecord> shown(1);
        shown[0].name = shown[0].path = "/good.txt";
        shown[0].name.remove(0, 1);
        const tree_comparison::ListedTree held{isolib::Tree::udf, shown, {}};
        const auto named = [](const QList<tree_comparison::LackedEntry>& lacked) {
            QStringList out;
            for (const tree_comparison::LackedEntry& entry : lacked)
                out << entry.path + ' ' + QString::number(entry.count) + ' ' + QString::number(int(entry.entry->kind));
            out.sort();
            return out;
        };
        capture_log([&] {
            const tree_comparison::ComparedTree listed_whole = compared_tree(*library, tree);
            LibraryFolderReader reader(*library, tree);
            tree_comparison::ComparedTree found_in;
            const QStringList by_folder = named(tree_comparison::lacked_entries(held, reader, found_in));
            EXPECT_EQ(by_folder, named(tree_comparison::lacked_entries(held, listed_whole)));
            EXPECT_GE(by_folder.size(), 3);
            EXPECT_EQ(reader.complete(), listed_whole.complete);
        });
    }
}

// Where the Rock Ridge tree cannot read a folder, the Joliet tree stands in
// only when it holds every entry the Rock Ridge tree showed: lacking one, it
// does not, and the open says why. Where the Rock Ridge tree cannot read its
// root, it shows nothing: a Joliet tree whose root can be read stands in,
// though it cannot read a folder either.
TEST(DamagedTrees, AStandInHoldsEveryEntryTheDamagedTreeShowed)
{
    iso_test::bind_library();
    const auto blank_iso_sub = [](const QString& iso) { iso_test::blank_iso_folder(iso, "SUB"); };
    struct Row {
        const char* title;
        QStringList hidden;
        std::function<void(const QString& iso)> damage;
        isolib::Tree shown;
        QString told;
    };
    const Row rows[] = {
        {"Joliet holds as much", {}, blank_iso_sub, isolib::Tree::joliet, "it is shown through its Joliet names"},
        {"Joliet holds one entry more", {"-hide", "extra.txt"}, blank_iso_sub, isolib::Tree::joliet,
         "it is shown through its Joliet names"},
        {"Joliet lacks exactly one entry", {"-hide-joliet", "b.txt"}, blank_iso_sub, isolib::Tree::rr,
         "the Joliet names lack 1 of the entries that the Rock Ridge names show"},
        {"Joliet lacks one entry and holds another in its place", {"-hide-joliet", "b.txt", "-hide", "extra.txt"},
         blank_iso_sub, isolib::Tree::rr, "the Joliet names lack 1 of the entries that the Rock Ridge names show"},
        {"the Rock Ridge root cannot be read, and Joliet cannot read a folder",
         {},
         [](const QString& iso) {
             // The ISO 9660 root's first record after "." and ".." is cut short.
             QByteArray bytes = read_file(iso);
             const auto* extent = reinterpret_cast<const unsigned char*>(bytes.constData() + 16 * 2048 + 156 + 2);
             const qsizetype dot = (extent[0] | (extent[1] << 8) | (extent[2] << 16)) * 2048;
             const qsizetype dotdot = dot + std::uint8_t(bytes[dot]);
             bytes[dotdot + std::uint8_t(bytes[dotdot])] = 20;
             write_file(iso, bytes);
             iso_test::blank_iso_folder(iso, QByteArray("\0s\0u\0b", 6));  // the Joliet folder
         },
         isolib::Tree::joliet, "The Rock Ridge names of this image cannot all be read (/: "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        QTemporaryDir work;
        const QString src = work.filePath("src");
        write_file(src + "/a.txt", "a\n");
        write_file(src + "/b.txt", "bb\n");
        write_file(src + "/extra.txt", "extra\n");
        write_file(src + "/sub/c.txt", "c\n");
        const QString iso = work.filePath("image.iso");
        iso_test::run_ok("genisoimage", QStringList{"-quiet", "-J", "-R"} + row.hidden + QStringList{"-o", iso, src});
        row.damage(iso);

        ISOHandler handler;
        OpenIsoResult result;
        capture_log([&] { result = handler.open_iso(iso); });
        EXPECT_EQ(handler.active_tree(), row.shown);
        ASSERT_FALSE(result.notes.isEmpty());
        EXPECT_EQ(result.notes.front().kind, ImageNote::Kind::other_tree);
        EXPECT_TRUE(result.notes.front().detail.contains(row.told)) << result.notes.front().detail.toStdString();
    }
}

// A zisofs image whose primary root record names no folder, and whose path
// tables lead nowhere: the open's warning tells the damage first, and the
// files whose data's header decides that they are stored compressed; no
// entry is called not shown as recorded, for every one is.
TEST(DamagedTrees, TheOpenWarningTellsADamagedRootAndTheFilesItsDataDecides)
{
    iso_test::bind_library();
    QTemporaryDir work;
    const QString src = work.filePath("src");
    QByteArray text;
    while (text.size() < 100000) text += "a line of text that compresses well\n";
    write_file(src + "/text.txt", text);
    write_file(src + "/small.txt", "small\n");
    const QString iso = work.filePath("image.iso");
    iso_test::run_ok("xorriso", {"-outdev", iso, "-joliet", "on", "-map", src, "/", "-set_filter_r", "--zisofs", "/",
                                 "--", "-commit"});
    QByteArray bytes = read_file(iso);
    bytes[16 * 2048 + 156 + 25] = char(bytes[16 * 2048 + 156 + 25] & ~0x02);      // the root record: not a folder
    bytes.replace(16 * 2048 + 140, 16, QByteArray(16, '\0'));                     // no path tables
    write_file(iso, bytes);

    ISOHandler handler;
    OpenIsoResult result;
    capture_log([&] { result = handler.open_iso(iso); });
    EXPECT_EQ(handler.active_tree(), isolib::Tree::joliet);
    EXPECT_EQ(result.entries.size(), 2);
    const QString warning = image_notes::open_warning(result.notes);
    EXPECT_TRUE(warning.startsWith("The ISO 9660 root record of this image is damaged (the root folder record does not "
                                   "name a folder), and the path table leads to no root folder either"))
        << warning.toStdString();
    EXPECT_TRUE(warning.contains("\n\nFiles whose own record cannot tell how to read them (it cannot be read, or runs "
                                 "past the end of the image), read as told here (1):\n  /text.txt: read as stored "
                                 "compressed, as its data's own header tells"))
        << warning.toStdString();
    EXPECT_FALSE(warning.contains("not shown as they are recorded")) << warning.toStdString();
}

// A folder that only a tree not shown cannot read costs nothing shown: the
// folder is not reported unreadable, the log names that tree, and the open
// tells that what only that tree holds there cannot be told.
TEST(DamagedTrees, AFolderOnlyATreeNotShownCannotReadIsLoggedWithItsTree)
{
    iso_test::bind_library();
    QTemporaryDir work;
    const QString src = work.filePath("src");
    write_file(src + "/a.txt", "a\n");
    write_file(src + "/sub/c.txt", "c\n");
    const QString iso = work.filePath("image.iso");
    iso_test::run_ok("genisoimage", {"-quiet", "-J", "-R", "-o", iso, src});
    iso_test::blank_iso_folder(iso, QByteArray("\0s\0u\0b", 6));  // the Joliet folder

    ISOHandler handler;
    OpenIsoResult result;
    const QString log = capture_log([&] { result = handler.open_iso(iso); });
    EXPECT_EQ(handler.active_tree(), isolib::Tree::rr);
    EXPECT_EQ(result.file_count, 2);
    ASSERT_EQ(result.notes.size(), 1);
    EXPECT_EQ(result.notes.front().kind, ImageNote::Kind::damaged_tree);
    EXPECT_TRUE(result.notes.front().detail.startsWith("The Joliet names of this image cannot all be read (/sub: "))
        << result.notes.front().detail.toStdString();
    EXPECT_TRUE(log.contains("WARNING - Error reading directory /sub in the Joliet tree, which is not shown: "))
        << log.toStdString();
    EXPECT_FALSE(log.contains("Error reading directory /sub: ")) << log.toStdString();
}

}  // namespace
