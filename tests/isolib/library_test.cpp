// The library's own rules: the error texts of reading by path, what adding
// refuses (and that a refused add changes nothing), and how write() treats
// its output, its sources, cancellation and progress.
#include "support.h"
#include "raw_image.h"

#include <gtest/gtest.h>

#include "isolib/output_target.h"
#include "isolib/write_progress.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iterator>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace isotest;
using isolib::Tree;

namespace {

// Catches ImageLibraryError alone, so any other exception leaves the helper and fails the test
// that called it. The text "(no error)" stands for a call that returned normally; comparing
// against it tells success apart from a refusal, and a missing refusal shows up readably in the
// failure message.
template <typename F>
std::string error_of(F&& f)
{
    try {
        f();
    } catch (const isolib::ImageLibraryError& e) {
        return e.what();
    }
    return "(no error)";
}

// Interchange level 4 is the base for the image options here; a test that needs the strict name
// and depth rules lowers the level on the returned value. Each flag adds one further tree, and a
// flag left false keeps its option unset.
isolib::NewOptions options(bool joliet, bool rr, bool udf = false)
{
    isolib::NewOptions o;
    o.interchange_level = 4;
    if (joliet) o.joliet = 3;
    if (rr) o.rock_ridge = "1.09";
    if (udf) o.udf = "2.60";
    return o;
}

// An omitted Joliet or Rock Ridge name stays unset, so the entry is not named there at all. The
// UDF path is left for the caller to fill in on the returned value.
isolib::AddOptions names(std::string iso, std::optional<std::string> joliet = {}, std::optional<std::string> rr = {})
{
    isolib::AddOptions a;
    a.iso_path = std::move(iso);
    a.joliet_path = std::move(joliet);
    a.rr_name = std::move(rr);
    return a;
}

// Lists in the order the library gives, without the dot entries, so the size of the result is the
// number of real entries. For the Rock Ridge tree it takes the Rock Ridge name where the record
// has one; otherwise it takes the file identifier, which includes a suffix such as ";1".
std::vector<std::string> child_names(isolib::ImageLibrary& lib, Tree tree, const std::string& dir)
{
    std::vector<std::string> out;
    for (const auto& r : lib.list_children({tree, dir}))
        if (!r->is_dot() && !r->is_dotdot()) out.push_back(tree == Tree::rr && r->rock_ridge() ? r->rock_ridge()->name() : r->file_identifier());
    return out;
}

// ------------------------------------------------ reading by path --
TEST(ReadingByPath, RefusalsCarryTheirExactTextsAndLeaveNoFile)
{
    if (!have_tool("genisoimage")) GTEST_SKIP() << "genisoimage is not installed";
    TempDir tmp;
    write_file(tmp / "src" / "DIR" / "A.TXT", "abc");
    fs::create_symlink("DIR/A.TXT", tmp / "src" / "LINK");
    ASSERT_EQ(::mkfifo((tmp / "src" / "FIFO").c_str(), 0644), 0);
    ASSERT_EQ(run("genisoimage -quiet -R -o " + quote(tmp / "rr.iso") + " " + quote(tmp / "src")).status, 0);
    // The link and the FIFO go into the Rock Ridge image alone; the plain and UDF images are made
    // from a folder that holds just DIR/A.TXT.
    fs::remove(tmp / "src" / "LINK");
    fs::remove(tmp / "src" / "FIFO");
    ASSERT_EQ(run("genisoimage -quiet -o " + quote(tmp / "plain.iso") + " " + quote(tmp / "src")).status, 0);
    ASSERT_EQ(run("genisoimage -quiet -udf -o " + quote(tmp / "udf.iso") + " " + quote(tmp / "src")).status, 0);

    auto rr = library();
    rr->open((tmp / "rr.iso").string());
    auto plain = library();
    plain->open((tmp / "plain.iso").string());
    auto udf = library();
    udf->open((tmp / "udf.iso").string());
    const fs::path out = tmp / "out";

    struct Row {
        isolib::ImageLibrary* lib;
        isolib::TreePath path;
        const char* text;
    };
    // Each row pairs an image with a path it must refuse. The first three ask for a tree the image
    // does not have, and the others find no file data behind the path. A UDF folder has its own
    // wording, different from the one for folders in the other trees.
    const Row rows[] = {
        {plain.get(), isolib::joliet_path("/DIR/A.TXT"), "Cannot fetch a joliet_path from a non-Joliet ISO"},
        {plain.get(), isolib::rr_path("/DIR/A.TXT"), "Cannot fetch a rr_path from a non-Rock Ridge ISO"},
        {plain.get(), isolib::udf_path("/DIR/A.TXT"), "Cannot fetch a udf_path from a non-UDF ISO"},
        {plain.get(), isolib::iso_path("/DIR"), "Cannot write out a directory"},
        {rr.get(), isolib::rr_path("/DIR"), "Cannot write out a directory"},
        {rr.get(), isolib::iso_path("/"), "Cannot write out a directory"},
        {rr.get(), isolib::rr_path("/LINK"), "Symlinks have no data associated with them"},
        {rr.get(), isolib::iso_path("/LINK"), "Symlinks have no data associated with them"},
        {rr.get(), isolib::rr_path("/FIFO"), "Cannot write out a file without data"},
        {plain.get(), isolib::iso_path("/DIR/MISSING.TXT;1"), "Could not find path /DIR/MISSING.TXT;1"},
        {udf.get(), isolib::udf_path("/DIR"), "Can only write out a file"},
    };
    // All rows share one target path. None may create it, and symlink_status is asked instead of
    // following the path, so even a dangling link left there would count as a leftover.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path.path);
        EXPECT_EQ(error_of([&] { row.lib->get_file_from_iso(row.path, out.string()); }), row.text);
        EXPECT_FALSE(fs::exists(fs::symlink_status(out)));
    }

    // The file itself, through each tree that names it.
    rr->get_file_from_iso(isolib::rr_path("/DIR/A.TXT"), out.string());
    EXPECT_EQ(read_file(out), "abc");
    // The identifier on the disc carries a version suffix, as in "A.TXT;1", yet the look-up also
    // accepts the name without it. This extraction also replaces the file that the one before it
    // made.
    plain->get_file_from_iso(isolib::iso_path("/DIR/A.TXT"), out.string());
    EXPECT_EQ(read_file(out), "abc");
    EXPECT_EQ(rr->get_record(isolib::rr_path("/LINK"))->rock_ridge()->symlink_target(), "DIR/A.TXT");
}

// Writing through the link would turn "keep" into "data" in the victim file. The test asks for
// some error, whatever its text, and then proves that the victim's content is untouched.
TEST(ReadingByPath, ExtractionNeverFollowsALinkAtTheTarget)
{
    TempDir tmp;
    write_file(tmp / "a.txt", "data");
    auto lib = library();
    lib->new_image(options(false, false));
    lib->add_file((tmp / "a.txt").string(), names("/A.TXT"));
    lib->write((tmp / "x.iso").string());
    // The same object is used to read the image back, and it must be closed first because an
    // object that holds an image refuses another.
    lib->close();
    lib->open((tmp / "x.iso").string());
    write_file(tmp / "victim", "keep");
    fs::create_symlink(tmp / "victim", tmp / "trap");
    EXPECT_NE(error_of([&] { lib->get_file_from_iso(isolib::iso_path("/A.TXT"), (tmp / "trap").string()); }), "(no error)");
    EXPECT_EQ(read_file(tmp / "victim"), "keep");
}

// ---------------------------------------------------------- records --
// Everything a record tells, on one line.
std::string described(const isolib::DirectoryRecord& r)
{
    // The result is an independent copy of what the record says at this moment, so two calls at
    // different times can be compared as plain strings. A missing modification time is written as
    // -1.
    std::string text = r.name() + "|" + r.recorded_name() + "|" + r.file_identifier() + "|" +
                       std::to_string(r.data_length()) + "|" + (r.is_dir() ? "dir" : "file") +
                       (r.renamed() ? "|renamed" : "") + "|" + std::to_string(r.modification_time().value_or(-1));
    // The parts from here on are added when the record has them, each behind its own tag, so a
    // part that disappears or turns up later changes the text as well.
    if (const isolib::RockRidgeEntry* rr = r.rock_ridge()) text += "|rr " + rr->name() + " -> " + rr->symlink_target();
    if (const isolib::UdfFileIdent* ident = r.file_ident()) text += "|" + ident->encoding();
    if (!r.read_note().empty()) text += "|note " + r.read_note();
    if (!r.unreadable_reason().empty()) text += "|unreadable " + r.unreadable_reason();
    return text;
}

// Records are collected from the first image and described. Then that image is closed, another is
// opened and listed, and the same records are described again. A record that merely pointed into
// its image's memory would now show different text or crash.
TEST(Records, TellWhatTheyToldAfterTheImageIsClosedAndAnotherOpened)
{
    if (!have_tool("genisoimage")) GTEST_SKIP() << "genisoimage is not installed";
    TempDir tmp;
    // A short string may live inside the string object itself and would survive even if its
    // owner's storage were gone. A long one needs separate storage, so it shows whether the record
    // keeps its own copy.
    const std::string long_name = "a name longer than any short string holds.txt";
    write_file(tmp / "src" / "folder" / long_name, "long");
    write_file(tmp / "src" / "folder" / "inner.txt", "inner");
    fs::create_symlink(long_name, tmp / "src" / "folder" / "link to a file with a long name");
    ASSERT_EQ(
        run("genisoimage -quiet -J -joliet-long -R -udf -o " + quote(tmp / "a.iso") + " " + quote(tmp / "src")).status, 0);
    // inner.txt's ISO 9660 size runs past the end of the image: its ISO 9660
    // and Rock Ridge records are made for their listings, with a note of the
    // size they are read at.
    std::string bytes = read_file(tmp / "a.iso");
    // A directory record stores the data length twice: little-endian in bytes 10 to 13 and
    // big-endian in bytes 14 to 17. The loop fills both from the low end, so for 0x7FF00000 bytes
    // 12 and 15 get F0, bytes 13 and 14 get 7F and the rest get 0. Both copies agree, and the
    // image keeps its length, so other offsets stay valid.
    for (const raw::Record& folder : raw::directory(bytes, raw::root_of(bytes, raw::primary_descriptor(bytes))))
        if (folder.identifier == "FOLDER")
            for (const raw::Record& r : raw::directory(bytes, folder))
                if (r.identifier == "INNER.TXT;1")
                    for (std::size_t i = 0; i < 4; ++i)
                        bytes[r.at + 10 + i] = bytes[r.at + 17 - i] = char(0x7FF00000U >> (8 * i));
    write_file(tmp / "a.iso", bytes);
    write_file(tmp / "other" / "x.txt", "x");
    ASSERT_EQ(run("genisoimage -quiet -J -R -udf -o " + quote(tmp / "b.iso") + " " + quote(tmp / "other")).status, 0);

    auto lib = library();
    lib->open((tmp / "a.iso").string());
    std::vector<isolib::RecordPtr> held;
    for (const Tree tree : {Tree::iso, Tree::joliet, Tree::rr, Tree::udf}) {
        // The ISO 9660 tree holds the folder under its upper-case identifier, while the other
        // three keep the source's lower-case name.
        const std::string folder = tree == Tree::iso ? "/FOLDER" : "/folder";
        for (isolib::RecordPtr& r : lib->list_children({tree, folder})) held.push_back(std::move(r));
        held.push_back(lib->get_record({tree, "/"}));
    }
    // These two come from a look-up by path instead of a listing, so records made both ways are
    // held across the close.
    held.push_back(lib->get_record(isolib::rr_path("/folder/inner.txt")));
    held.push_back(lib->get_record(isolib::udf_path("/folder/inner.txt")));
    std::vector<std::string> before;
    for (const isolib::RecordPtr& r : held) before.push_back(described(*r));
    // The walk above started at the primary descriptor, so the Joliet and UDF trees kept their own
    // correct sizes and their records carry no such note.
    EXPECT_EQ(std::count_if(before.begin(), before.end(),
                            [](const std::string& d) { return d.find("|note its ISO 9660 size") != std::string::npos; }),
              3);  // the ISO 9660 and the Rock Ridge listings, and the Rock Ridge look-up

    // What the closed image held is given back, and taken again by the next.
    lib->close();
    lib->open((tmp / "b.iso").string());
    // Listing each tree makes the second image build records of its own, which gives freed memory
    // a chance to be reused before the old records are read again.
    for (const Tree tree : {Tree::iso, Tree::joliet, Tree::rr, Tree::udf}) lib->list_children({tree, "/"});
    for (std::size_t i = 0; i < held.size(); ++i) EXPECT_EQ(described(*held[i]), before[i]) << i;
}

// ----------------------------------------------------------- adding --
TEST(Adding, DuplicateNamesAreRefusedInEveryTreeAndChangeNothing)
{
    TempDir tmp;
    write_file(tmp / "f", "x");
    auto lib = library();
    lib->new_image(options(true, true));
    // The folder has a name in all three trees, so each row below finds its parent everywhere and
    // can fail over the duplicate name alone.
    lib->add_directory(names("/D", "/d", "d"));
    lib->add_file((tmp / "f").string(), names("/D/A.TXT", "/d/a.txt", "a.txt"));

    struct Row {
        const char* what;
        isolib::AddOptions add;
    };
    // Each row clashes in one tree and uses fresh names in the other two, so the check of that
    // tree alone has to refuse it.
    const Row rows[] = {
        {"same ISO name", names("/D/A.TXT", "/d/other.txt", "other.txt")},
        {"same Joliet name", names("/D/B.TXT", "/d/a.txt", "b.txt")},
        {"same Rock Ridge name", names("/D/C.TXT", "/d/c.txt", "a.txt")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(error_of([&] { lib->add_file((tmp / "f").string(), row.add); }), "Failed adding duplicate name to parent");
        // The second and third rows bring a new ISO name. Had the ISO entry been added before the
        // clash in the other tree was found, B.TXT or C.TXT would be listed here.
        EXPECT_EQ(child_names(*lib, Tree::iso, "/D"), std::vector<std::string>{"A.TXT"});
        EXPECT_EQ(child_names(*lib, Tree::joliet, "/d").size(), 1U);
    }
    // A folder of the same name as a file is a duplicate too.
    EXPECT_EQ(error_of([&] { lib->add_directory(names("/D/A.TXT")); }), "Failed adding duplicate name to parent");
}

// Each name under test sits at or just past one possible way of measuring: bytes, UTF-16 units,
// characters, and the room in a record. The accepted ones rule out a limit counted in bytes or in
// units.
TEST(Adding, JolietNamesAreMeasuredInCharactersAndMustFitARecord)
{
    TempDir tmp;
    write_file(tmp / "f", "x");
    auto lib = library();
    lib->new_image(options(true, false));
    const std::string a64(64, 'a');
    std::string e64;  // 64 two-byte characters: 128 bytes of UTF-8
    for (int i = 0; i < 64; ++i) e64 += "\xc3\xa9";
    std::string astral40;  // 40 characters beyond the BMP: 80 UTF-16 units, 160 bytes
    for (int i = 0; i < 40; ++i) astral40 += "\xf0\x9f\x98\x80";
    std::string astral64;  // 64 such characters: 256 bytes, more than a record holds
    for (int i = 0; i < 64; ++i) astral64 += "\xf0\x9f\x98\x80";
    const std::string too_long = "Joliet names can be a maximum of 64 characters";

    int n = 0;
    // The counter gives each attempt, refused or not, a new ISO name, so a refusal cannot come
    // from a duplicate there and has to be about the Joliet name.
    const auto add = [&](const std::string& joliet_name, const std::string& parent = "") {
        return error_of([&] {
            lib->add_file((tmp / "f").string(), names("/F" + std::to_string(++n), parent + "/" + joliet_name));
        });
    };
    EXPECT_EQ(add(a64), "(no error)");
    EXPECT_EQ(add(e64), "(no error)");
    // Counted in UTF-16 units this name would be 80 long and over the limit of 64, so accepting it
    // shows that a surrogate pair counts as one character.
    EXPECT_EQ(add(astral40), "(no error)");
    EXPECT_EQ(add(a64 + "b"), too_long);
    EXPECT_EQ(add(e64 + "\xc3\xa9"), too_long);
    // Exactly 64 characters, so the count alone would let it pass. It takes 64 times 4 bytes in
    // UTF-16, which is 256, and a directory record's length is held in a single byte. The refusal
    // uses the same text as a name with too many characters.
    EXPECT_EQ(add(astral64), too_long);
    EXPECT_EQ(add(a64 + "b", "/missing"), too_long);  // the name is checked before the parent

    // The refused adds left no ISO entry behind.
    EXPECT_EQ(child_names(*lib, Tree::iso, "/").size(), 3U);
}

// The steps build on each other: first an object without an image, then a level 4 image without
// extra trees, then a level 1 image. Refused adds must leave nothing behind, because the same
// names are used again further down.
TEST(Adding, RefusalsNameTheirReason)
{
    TempDir tmp;
    write_file(tmp / "f", "x");
    auto lib = library();
    EXPECT_EQ(error_of([&] { lib->add_directory(names("/D")); }),
              "This object is not initialized; call either open() or new() to create an ISO");
    lib->new_image(options(false, false));
    // This file is also the parent in the "/F/D" case below, which needs an entry that exists but
    // is not a folder.
    lib->add_file((tmp / "f").string(), names("/F"));
    EXPECT_EQ(error_of([&] { lib->add_directory(names("/D", "/d")); }), "A Joliet path can only be specified for a Joliet ISO");
    EXPECT_EQ(error_of([&] { lib->add_directory(names("/D", {}, "d")); }),
              "A Rock Ridge name can only be specified for a Rock Ridge ISO");
    isolib::AddOptions udf = names("/D");
    udf.udf_path = "/d";
    EXPECT_EQ(error_of([&] { lib->add_directory(udf); }), "A UDF path can only be specified for a UDF ISO");
    // The parent is looked up on its own, so the message shows the parent path with its trailing
    // slash and not the whole path that was asked for.
    EXPECT_EQ(error_of([&] { lib->add_directory(names("/NOPE/D")); }), "Could not find path /NOPE/");
    EXPECT_EQ(error_of([&] { lib->add_directory(names("/F/D")); }), "/F/ is not a directory");
    EXPECT_EQ(error_of([&] { lib->add_directory(names("")); }),
              "At least one of 'iso_path', 'joliet_path', or 'udf_path' must be provided");
    // Asking rfind to search at position 0 tests for a prefix, so the path and the reason that
    // follow in the message are left open.
    EXPECT_EQ(error_of([&] { lib->add_file((tmp / "absent").string(), names("/G")); }).rfind("Cannot read ", 0), 0U);
    EXPECT_EQ(error_of([&] { lib->add_file(tmp.path().string(), names("/G")); }), tmp.path().string() + " is not a regular file");
    // The escape ends after 01 because N is not a hexadecimal digit. The message repeats the raw
    // byte unchanged.
    EXPECT_EQ(error_of([&] { lib->add_directory(names("/BAD\x01NAME")); }),
              "The ISO 9660 name BAD\x01NAME is not valid at interchange level 4");
    // Folders nest as deep as readers follow them, and no deeper.
    std::string deep;
    // The path grows by one "/D" each time, so each folder is made inside the one before, and the
    // variable ends as the path of the deepest. The first add also shows that the refused adds of
    // "/D" above left no entry, since a duplicate would throw here.
    for (int level = 1; level <= isolib::kMaxFolderDepth; ++level) lib->add_directory(names(deep += "/D"));
    // A file counts as a level too: placed in the deepest allowed folder it would be one level too
    // deep.
    EXPECT_EQ(error_of([&] { lib->add_file((tmp / "f").string(), names(deep + "/F")); }),
              "Folders can nest at most 512 levels deep: " + deep + "/F");

    // Below level 4 the strict names and depth apply, and files get ";1".
    lib->close();
    isolib::NewOptions level1 = options(false, false);
    level1.interchange_level = 1;
    lib->new_image(level1);
    EXPECT_EQ(error_of([&] { lib->add_directory(names("/lower")); }),
              "The ISO 9660 name lower is not valid at interchange level 1");
    lib->add_file((tmp / "f").string(), names("/README.TXT"));
    lib->add_file((tmp / "f").string(), names("/FILE0.TX0"));  // 0 is a d-character
    // The library appends ";1" to file names itself, and the listing follows the order of adding:
    // README.TXT comes before FILE0.TX0 although it sorts after it.
    EXPECT_EQ(child_names(*lib, Tree::iso, "/"), (std::vector<std::string>{"README.TXT;1", "FILE0.TX0;1"}));
    std::string path;
    // Seven nested folders are accepted and the eighth is refused, because the root counts as the
    // first of the eight levels.
    for (int i = 1; i <= 7; ++i) lib->add_directory(names(path += "/D" + std::to_string(i)));
    EXPECT_EQ(error_of([&] { lib->add_directory(names(path + "/D8")); }),
              "Folders can nest at most 8 levels deep below interchange level 4");
}

TEST(Adding, LookUpsSeeTheImageBeingBuilt)
{
    auto lib = library();
    lib->new_image(options(true, true));
    // The folder gets no Joliet name although the image has a Joliet tree. The last look-up
    // therefore fails with a path that is not found, not with a missing tree.
    lib->add_directory(names("/DOCS", std::nullopt, "Docs"));
    EXPECT_TRUE(lib->get_record(isolib::iso_path("/DOCS"))->is_dir());
    EXPECT_EQ(lib->get_record(isolib::rr_path("/Docs"))->rock_ridge()->name(), "Docs");
    EXPECT_EQ(error_of([&] { lib->get_record(isolib::iso_path("/OTHER")); }), "Could not find path /OTHER");
    EXPECT_EQ(error_of([&] { lib->get_record(isolib::joliet_path("/DOCS")); }), "Could not find path /DOCS");
}

// ---------------------------------------------------------- writing --
class Writing : public ::testing::Test {
protected:
    // Each test starts with a new image of two sources, 100000 and 3000 bytes, that has not been
    // written yet. The output already exists with known text, so a test can tell a failed write
    // that kept the old file from one that damaged it.
    void SetUp() override
    {
        write_file(tmp / "a", pattern(100000, 1));
        write_file(tmp / "b", pattern(3000, 2));
        lib->new_image(options(true, true));
        lib->add_file((tmp / "a").string(), names("/A", "/a", "a"));
        lib->add_file((tmp / "b").string(), names("/B", "/b", "b"));
        write_file(out, "the previous image");
    }
    // Files in the output folder besides the sources and the output itself.
    std::vector<std::string> leftovers() const
    {
        // Looks at the top level only and returns bare names. The order of a directory listing is
        // unspecified, so the tests compare the content when at most one name is expected and just
        // the count otherwise.
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(tmp.path()))
            if (e.path() != out && e.path() != tmp / "a" && e.path() != tmp / "b") found.push_back(e.path().filename());
        return found;
    }
    // The order of these members matters: the output path is built from the temporary folder, so
    // the folder has to be declared first.
    TempDir tmp;
    fs::path out = tmp / "out.iso";
    std::unique_ptr<isolib::ImageLibrary> lib = library();
};

TEST_F(Writing, ASourceThatChangedOrVanishedFailsTheWriteAndKeepsTheOldOutput)
{
    // The new content has 7 bytes where 3000 were recorded when the file was added.
    write_file(tmp / "b", "shorter");
    const std::string changed = error_of([&] { lib->write(out.string()); });
    EXPECT_NE(changed.find("changed since it was added"), std::string::npos) << changed;
    // The same object is asked to write again after a failure: a failed write leaves the image
    // being built in place, and this second attempt gets as far as its own error.
    fs::remove(tmp / "b");
    const std::string vanished = error_of([&] { lib->write(out.string()); });
    EXPECT_NE(vanished.find("can no longer be read"), std::string::npos) << vanished;
    EXPECT_EQ(read_file(out), "the previous image");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(Writing, ASourceReplacedByAFifoFailsTheWriteInsteadOfWaitingForIt)
{
    // Opening a FIFO for reading normally blocks until some process opens it for writing. None
    // does here, so a plain open of the source would hang the test instead of failing it.
    fs::remove(tmp / "b");
    ASSERT_EQ(::mkfifo((tmp / "b").c_str(), 0644), 0);
    const std::string error = error_of([&] { lib->write(out.string()); });
    EXPECT_NE(error.find("changed since it was added"), std::string::npos) << error;
    EXPECT_EQ(read_file(out), "the previous image");
}

TEST_F(Writing, AReplacedFileKeepsItsModeItsOwnerAndItsLink)
{
    ASSERT_EQ(::chmod(out.c_str(), 0640), 0);
    // Giving a file to another user takes privileges, so the ownership half of the test runs for
    // root alone, while the mode is checked for everyone.
    const bool may_give_owner = ::geteuid() == 0;
    if (may_give_owner) {
        ASSERT_EQ(::chown(out.c_str(), 65534, 65534), 0);
    }
    // The link's target is relative and is resolved from the folder the link is in, not from the
    // working directory of the test.
    fs::create_symlink("out.iso", tmp / "link.iso");
    lib->write((tmp / "link.iso").string());

    EXPECT_TRUE(fs::is_symlink(tmp / "link.iso"));
    EXPECT_EQ(fs::read_symlink(tmp / "link.iso"), "out.iso");
    struct stat written {};
    ASSERT_EQ(::stat(out.c_str(), &written), 0);
    // The mask drops the file type bits and keeps the permissions together with the setuid, setgid
    // and sticky bits.
    EXPECT_EQ(written.st_mode & 07777, 0640U);
    if (may_give_owner) {
        EXPECT_EQ(written.st_uid, 65534U);
        EXPECT_EQ(written.st_gid, 65534U);
    }
    EXPECT_EQ(fs::file_size(out) % 2048, 0U);
    EXPECT_EQ(leftovers(), std::vector<std::string>{"link.iso"});

    // A link that leads nowhere yet: the file is made where it leads.
    fs::create_symlink("made.iso", tmp / "ahead.iso");
    // The target does not exist yet, so there is no mode or owner to take over. The link itself
    // must stay a link, and the file appears at its target with the same bytes as the first write.
    lib->write((tmp / "ahead.iso").string());
    EXPECT_TRUE(fs::is_symlink(tmp / "ahead.iso"));
    EXPECT_EQ(read_file(tmp / "made.iso"), read_file(out));
}

// Only a regular file is ever replaced: whatever else stands at the output,
// or where its links lead, is refused by name and stays as it was.
TEST_F(Writing, AnOutputThatIsNotARegularFileIsRefusedAndStaysAsItWas)
{
    const fs::path fifo = tmp / "fifo", socket_path = tmp / "socket", folder = tmp / "folder";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const int socket_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
    // Binding creates the socket's node in the file system, and the node remains after the
    // descriptor is closed, which is all this test needs.
    ASSERT_EQ(::bind(socket_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(socket_fd);
    fs::create_directory(folder);
    fs::create_symlink("fifo", tmp / "to_fifo.iso");
    // The first three nodes are named directly. The last is reached through a link, and its
    // refusal names both the path the user gave and the place it leads to.
    const struct {
        fs::path output;
        std::string refusal;
    } cases[] = {
        {fifo, "it is a FIFO, not a regular file"},
        {socket_path, "it is a socket, not a regular file"},
        {folder, "it is a folder, not a regular file"},
        {tmp / "to_fifo.iso", "it leads to " + (tmp / "fifo").string() + ", which is a FIFO, not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output.string());
        struct stat before {};
        // lstat describes the link itself where the output is one, so a link replaced by a file
        // would show up as well as a replaced FIFO, socket or folder. An equal inode number and
        // mode mean that the same node is still there.
        ASSERT_EQ(::lstat(c.output.c_str(), &before), 0);
        EXPECT_EQ(error_of([&] { lib->write(c.output.string()); }), "Cannot write to " + c.output.string() + ": " + c.refusal);
        struct stat after {};
        ASSERT_EQ(::lstat(c.output.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_ino, before.st_ino);
    }
    // A folder given as the output must not be taken as a place to put the image in, so nothing
    // may have appeared inside it.
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_EQ(leftovers().size(), 4U) << "only the nodes and the link";

    // A FIFO put in the output's place while the image is written (once all
    // of it is) is not replaced either.
    isolib::TransferControl control;
    // Reports before the last one are ignored. The swap happens once the work is complete but
    // before the image takes its place, and the FIFO test keeps a repeated final report from
    // swapping again.
    control.progress = [&](std::uint64_t done, std::uint64_t total) {
        if (done < total || fs::is_fifo(out)) return;
        fs::remove(out);
        ASSERT_EQ(::mkfifo(out.c_str(), 0644), 0);
    };
    EXPECT_EQ(error_of([&] { lib->write(out.string(), control); }),
              "Cannot write to " + out.string() + ": it became a FIFO while the image was written");
    EXPECT_TRUE(fs::is_fifo(out));
    // The output itself is not counted here, so the same four entries mean that the temporary file
    // was removed after the late refusal.
    EXPECT_EQ(leftovers().size(), 4U);
}

// Runs as another user (effective ID) while it lives; root only.
class ActingAs {
public:
    // Only the effective user changes; the real user ID stays root, which is what allows the
    // destructor to switch back. The object counts as active when the process already was that
    // user or the switch succeeded, and callers have to check this because a constructor that
    // fails to switch does not throw.
    explicit ActingAs(uid_t user) { active_ = user == ::geteuid() || ::seteuid(user) == 0; }
    ~ActingAs()
    {
        if (::geteuid() != 0) (void)::seteuid(0);
    }
    // A copy would switch back to root as soon as it was destroyed, while the original still
    // claims to act as the other user.
    ActingAs(const ActingAs&) = delete;
    ActingAs& operator=(const ActingAs&) = delete;
    bool active() const { return active_; }

private:
    bool active_ = false;
};

// A symbolic link at the output is followed only where the kernel's guard
// for shared folders would follow it, whatever the system's setting of that
// guard: in a sticky folder that everyone may write to, only a link of the
// user who saves or of the folder's owner.
TEST_F(Writing, ALinkInASharedFolderIsFollowedOnlyWhereTheKernelWouldFollowIt)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make links of other users";
    constexpr uid_t kRoot = 0, kDaemon = 1, kNobody = 65534;
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);  // other users may look inside
    // A link is refused when its folder is both sticky and writable by everyone, and its owner is
    // neither the saver nor the folder's owner. In the first row the link belongs to 65534 while
    // saver and folder owner are both 0, so it is refused; the second differs just in the link's
    // owner and is followed.
    const struct {
        const char* what;
        mode_t folder_mode;
        uid_t folder_owner, link_owner, saver;
        bool followed;
    } cases[] = {
        {"another user's link in a shared folder", 01777, kRoot, kNobody, kRoot, false},
        {"the saver's own link", 01777, kRoot, kRoot, kRoot, true},
        {"the folder owner's link", 01777, kNobody, kNobody, kRoot, true},
        {"a folder that is not sticky", 0777, kRoot, kNobody, kRoot, true},
        {"a sticky folder that only its owner may write to", 01755, kRoot, kNobody, kRoot, true},
        {"as another user, a third user's link", 01777, kRoot, kDaemon, kNobody, false},
        {"as another user, the folder owner's link", 01777, kRoot, kRoot, kNobody, true},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = tmp / ("shared" + std::to_string(index++));
        fs::create_directory(folder);
        ASSERT_EQ(::chown(folder.c_str(), c.folder_owner, c.folder_owner), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folder_mode), 0);
        const fs::path link = folder / "link.iso";
        fs::create_symlink(out, link);
        // lchown changes the owner of the link itself; chown would follow it and change the output
        // file instead.
        ASSERT_EQ(::lchown(link.c_str(), c.link_owner, c.link_owner), 0);

        // Everything that needs root is done before this line. The object ends with each round of
        // the loop, so the next round can again create folders and change owners.
        const ActingAs saver(c.saver);
        ASSERT_TRUE(saver.active());
        // The resolver is asked directly and no image is written. An empty refusal means the
        // target may be used, and then its path is where the link leads, not the link.
        const isolib::OutputTarget target = isolib::resolve_output_target(link.string());
        if (c.followed) {
            EXPECT_EQ(target.refusal, "");
            EXPECT_EQ(target.path, out.string());
            EXPECT_TRUE(target.exists);
        } else {
            EXPECT_EQ(target.refusal, "Cannot write to " + link.string() + ": it is a symbolic link of another user (uid " +
                                          std::to_string(c.link_owner) + ") in " + folder.string() +
                                          ", a folder everyone may write to; such a link is not followed");
        }
    }

    // Refused also where another link leads to it; the write replaces nothing.
    const fs::path planted = tmp / "shared0" / "link.iso";
    fs::create_symlink(planted, tmp / "via.iso");
    EXPECT_EQ(error_of([&] { lib->write((tmp / "via.iso").string()); }),
              "Cannot write to " + (tmp / "via.iso").string() + ": it leads to " + planted.string() +
                  ", which is a symbolic link of another user (uid 65534) in " + (tmp / "shared0").string() +
                  ", a folder everyone may write to; such a link is not followed");
    EXPECT_EQ(error_of([&] { lib->write(planted.string()); }).find("Cannot write to " + planted.string()), 0U);
    EXPECT_EQ(read_file(out), "the previous image");
    EXPECT_EQ(fs::read_symlink(planted), out);
    // One entry, the planted link, means that no temporary file was left in the shared folder
    // either.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp / "shared0"), fs::directory_iterator()), 1);
}

// A kernel file that holds fewer bytes than its size says (these report a
// whole page); empty when the system has none of them.
std::string shorter_than_its_size()
{
    for (const char* path : {"/sys/kernel/profiling", "/sys/kernel/mm/transparent_hugepage/enabled",
                             "/sys/module/loop/parameters/max_loop"}) {
        struct stat status {};
        // Paths that are missing, are not regular files or report a size of zero are passed over,
        // so the search works on systems that have just some of them.
        if (::stat(path, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size == 0) continue;
        std::FILE* file = std::fopen(path, "rb");
        if (!file) continue;
        char buffer[8192];
        const std::size_t read = std::fread(buffer, 1, sizeof buffer, file);
        std::fclose(file);
        // The first file whose real content is shorter than its reported size is taken. The buffer
        // holds 8192 bytes, more than a page of 4096, so such a page-sized file could be read
        // whole.
        if (read < std::size_t(status.st_size)) return path;
    }
    return {};
}

// Holds the process's file size limit at `bytes` while it lives; a write past
// it then fails with EFBIG instead of ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // The signal has to be ignored before the limit is lowered, since its default action ends
        // the process.
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can
        // raise the soft one again without privileges.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        // The old handler comes back after the old limit, the reverse of the constructor, so there
        // is no moment with the low limit and the deadly default action together.
        std::signal(SIGXFSZ, old_handler_);
    }
    // A copy would restore the saved limit too early, when it is destroyed, and the original would
    // restore it a second time.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*old_handler_)(int) = nullptr;
};

// A failed write names the file it failed at, the one the user knows (the
// output, not the temporary file beside it), and the reason.
TEST_F(Writing, FailuresNameTheFileAndTheReason)
{
    {
        // The limit is 65536 bytes, less than the 100000 bytes of the first source, so the image
        // cannot be completed. It applies to the whole process, and the inner block lifts it
        // before anything else is written.
        const FileSizeLimit limit(64 << 10);
        EXPECT_EQ(error_of([&] { lib->write(out.string()); }), "Cannot write " + out.string() + ": File too large");
    }
    EXPECT_EQ(read_file(out), "the previous image");
    EXPECT_TRUE(leftovers().empty());

    const std::string source = shorter_than_its_size();
    // The skip comes after the first half, so the check of a failing output runs even where no
    // such kernel file exists.
    if (source.empty()) GTEST_SKIP() << "no kernel file shorter than its size to read from";
    // The length recorded on adding is the size the system reports. The write then runs out of
    // bytes before reaching it, which is the read failure wanted here.
    lib->add_file(source, names("/SHORT"));
    EXPECT_EQ(error_of([&] { lib->write(out.string()); }),
              "Cannot read " + source + ": it ended before its recorded length");
    EXPECT_EQ(read_file(out), "the previous image");
}

// The temporary file is named after the output; an output name near the
// longest a folder allows still leaves room for its suffix.
TEST_F(Writing, TheTemporaryFileFitsAnyOutputNameAndIsAnnouncedBeforeItExists)
{
    std::string long_name;
    while (long_name.size() < 250) long_name += "\xc3\xa9";  // 125 two-byte characters
    // The name has 250 bytes and 4 more for ".iso", which makes 254 of the 255 that common file
    // systems allow. Any suffix longer than one byte fits only if the name is shortened.
    const fs::path long_out = tmp / (long_name + ".iso");
    std::vector<std::pair<std::string, bool>> heard;
    isolib::TransferControl control;
    // The callback is told the path twice: with true before the file is made, and with false after
    // it has gone. On both occasions the path must not exist, which is what the check asks for.
    control.temporary_file = [&](const std::string& path, bool exists) {
        EXPECT_FALSE(fs::exists(path)) << (exists ? "announced after it was made" : "announced while still there");
        heard.emplace_back(path, exists);
    };
    lib->write(long_out.string(), control);

    ASSERT_EQ(heard.size(), 2U);
    EXPECT_EQ(heard[0].first, heard[1].first);
    EXPECT_TRUE(heard[0].second);
    EXPECT_FALSE(heard[1].second);
    const std::string temporary_name = fs::path(heard[0].first).filename();
    EXPECT_LE(temporary_name.size(), 255U);
    // The first 200 bytes are 100 whole characters, so the temporary file remains recognisable as
    // belonging to this output even though its name was cut.
    EXPECT_EQ(temporary_name.rfind(long_name.substr(0, 200), 0), 0U) << temporary_name;
    // Each character of the name is C3 followed by A9. A C3 directly before the suffix would be a
    // first byte whose second was cut off. The cast is needed because plain char may be signed and
    // would then never equal 0xC3.
    EXPECT_NE(static_cast<unsigned char>(temporary_name[temporary_name.find(".partial-") - 1]), 0xC3)
        << "a character is cut in two";
    EXPECT_EQ(fs::file_size(long_out) % 2048, 0U);
}

// Up to the rename a stop still keeps the old output; once the image has
// taken its place, the write is done.
TEST_F(Writing, AStopAfterTheLastByteStillKeepsTheOldOutput)
{
    std::atomic<bool> cancel{false};
    isolib::TransferControl control;
    control.cancel = &cancel;
    // The flag stays false until the report in which all work is done, so the stop is first seen
    // between the last byte and the rename.
    control.progress = [&](std::uint64_t done, std::uint64_t total) { cancel = done == total; };
    EXPECT_THROW(lib->write(out.string(), control), isolib::OperationCancelled);
    EXPECT_EQ(read_file(out), "the previous image");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(Writing, CancelStopsTheWriteAndRemovesTheTemporaryFile)
{
    std::atomic<bool> cancel{false};
    isolib::TransferControl control;
    control.cancel = &cancel;
    // The flag is raised by the very first report, so this write stops early, unlike the stop
    // after the last byte above.
    control.progress = [&](std::uint64_t, std::uint64_t) { cancel = true; };
    EXPECT_THROW(lib->write(out.string(), control), isolib::OperationCancelled);
    EXPECT_EQ(read_file(out), "the previous image");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(Writing, ProgressReachesTheTotalAndTheImageReplacesTheOutput)
{
    std::uint64_t last_done = 0, last_total = 0;
    isolib::TransferControl control;
    control.progress = [&](std::uint64_t done, std::uint64_t total) {
        EXPECT_GE(done, last_done);
        last_done = done;
        last_total = total;
    };
    lib->write(out.string(), control);
    EXPECT_EQ(last_done, last_total);
    // The two sources alone come to 103000 bytes. The total also counts the work of the layout, so
    // it has to be larger than that.
    EXPECT_GT(last_total, 103000U);
    EXPECT_TRUE(leftovers().empty());
    EXPECT_EQ(fs::file_size(out) % 2048, 0U);

    // Writing twice gives the same image, and the written image reads back.
    const std::string first = read_file(out);
    lib->write(out.string());
    EXPECT_EQ(read_file(out), first);
    lib->close();
    lib->open(out.string());
    lib->get_file_from_iso(isolib::joliet_path("/a"), (tmp / "copy").string());
    EXPECT_EQ(read_file(tmp / "copy"), pattern(100000, 1));
}

// The layout of many entries, before any file data, reports as it goes: at
// least every kWriteReportEntries entries of each of its steps, the widest
// of which (the writing of the records) counts half an entry's work.
TEST(WriteProgress, TheLayoutReportsAtLeastEveryThousandEntriesOfEachStep)
{
    TempDir tmp;
    write_file(tmp / "empty", "");
    write_file(tmp / "data", pattern(5000, 3));
    const auto lib = library();
    lib->new_image(every_tree());
    // One path serves as the ISO, Joliet and UDF path, while Rock Ridge takes just the last
    // component: for "/FLAT/F7" the last slash is at index 5, which leaves "F7".
    const auto every_name = [](const std::string& path) {
        isolib::AddOptions a = names(path, path, path.substr(path.rfind('/') + 1));
        a.udf_path = path;
        return a;
    };
    constexpr int kFiles = 3000;  // in one folder: a step may not wait for a folder's end
    lib->add_directory(every_name("/FLAT"));
    for (int i = 0; i < kFiles; ++i) lib->add_file((tmp / "empty").string(), every_name("/FLAT/F" + std::to_string(i)));
    lib->add_file((tmp / "data").string(), every_name("/DATA"));

    std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
    isolib::TransferControl control;
    control.progress = [&](std::uint64_t done, std::uint64_t total) { reports.emplace_back(done, total); };
    lib->write((tmp / "out.iso").string(), control);

    // The sum is 3 times 3003, or 9009 entries. Rock Ridge adds no tree of its own here, because
    // its names sit on the ISO 9660 entries; the other two trees are Joliet and UDF.
    const std::uint64_t entries = 3 * (1 + 1 + kFiles + 1);  // in three trees: the root, the folder, the files
    const std::uint64_t layout = entries * isolib::kWriteEntryWork;
    // Only one file has content, so the data part is its 5000 bytes and one share of per-file
    // work. The empty files add nothing beyond their entries.
    const std::uint64_t total = layout + 5000 + isolib::kWriteFileWork;
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front().first, 0U);
    EXPECT_EQ(reports.back().first, total);
    std::uint64_t widest = 0;
    bool layout_ended = false;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].second, total);
        layout_ended = layout_ended || reports[i].first == layout;
        // The first report has no predecessor to measure from, and reports past the layout belong
        // to file data, where the spacing rule for entries does not apply.
        if (i == 0 || reports[i].first > layout) continue;
        // The values are unsigned, so a report that went backwards would also turn the difference
        // below into a huge number.
        EXPECT_GE(reports[i].first, reports[i - 1].first);
        widest = std::max(widest, reports[i].first - reports[i - 1].first);
    }
    EXPECT_TRUE(layout_ended) << "no report when the layout has ended";
    EXPECT_LE(widest, isolib::kWriteReportEntries * isolib::kWriteEntryWork / 2);
    EXPECT_GE(reports.size(), 3 * entries / isolib::kWriteReportEntries);

    // A stop in the layout ends the write before any file is made.
    std::atomic<bool> cancel{false};
    control.cancel = &cancel;
    // The opening report has done at 0 and must not raise the flag, so the stop falls after some
    // of the layout has been worked through.
    control.progress = [&](std::uint64_t done, std::uint64_t) { cancel = done > 0; };
    EXPECT_THROW(lib->write((tmp / "stopped.iso").string(), control), isolib::OperationCancelled);
    // The three entries are the two sources and the first image. Neither the stopped output nor a
    // temporary file for it may exist.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 3);
}

TEST_F(Writing, JolietIdentifiersKeepWholeCharactersOfTheVolumeIdentifier)
{
    std::string euros;
    for (int i = 0; i < 10; ++i) euros += "\xe2\x82\xac";
    // Ten euro signs of 3 bytes make 30, and 2 of the 3 bytes of another fill the field's 32.
    lib->pvd().volume_identifier = euros + "\xe2\x82";  // 32 bytes, cut inside the eleventh character
    lib->write(out.string());
    const std::string image = read_file(out);
    std::string expected;
    for (int i = 0; i < 10; ++i) expected += "\x20\xac";
    // The explicit length of 2 is needed because the literal begins with a zero byte, which would
    // otherwise end the string at once. Ten characters of 2 bytes and six big-endian spaces make
    // up the 32 bytes of the field; the cut character leaves no trace.
    for (int i = 0; i < 6; ++i) expected += std::string("\0 ", 2);
    // Volume descriptors start at sector 16, so the third one is in sector 18, and its volume
    // identifier is the 32 bytes at offset 40.
    EXPECT_EQ(image.substr(18 * 2048 + 40, 32), expected);  // the Joliet descriptor follows the primary and enhanced ones
}

TEST_F(Writing, AnOpenedImageIsNotWritable)
{
    lib->write(out.string());
    lib->close();
    lib->open(out.string());
    // Opening makes the object read-only: writing, adding and starting a new image are each
    // refused with a text of their own, and the last one says that closing comes first.
    EXPECT_EQ(error_of([&] { lib->write((tmp / "again.iso").string()); }), "Only a new image can be written; start one with new()");
    EXPECT_EQ(error_of([&] { lib->add_directory(names("/X")); }), "Cannot add a folder to an opened image; start a new one");
    EXPECT_EQ(error_of([&] { lib->new_image(options(false, false)); }),
              "This object already has an ISO; either close it or create a new object");
}

}  // namespace
