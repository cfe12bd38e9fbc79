// Images made by genisoimage and xorriso, read through the library and
// compared, entry by entry and byte by byte, with what bsdtar and 7z extract
// from the same image.
#include "raw_image.h"
#include "support.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>

using namespace isotest;
using isolib::Tree;

namespace {

// A tree with the cases readers get wrong: unicode, long names, an empty
// file, folders deep enough to be relocated, a symbolic link.
void make_rich_tree(const fs::path& src, bool with_link)
{
    write_file(src / "README.TXT", "hello\n");
    write_file(src / "docs" / "a.txt", pattern(3000, 1));
    write_file(src / "docs" / "empty.dat", "");
    write_file(src / "docs" / "sub" / "b.bin", pattern(70000, 2));
    // The literal is split before "c" and "d" because both are hex digits and would otherwise be
    // taken into the \x escape in front of them.
    write_file(src / "\xc3\xbcn\xc3\xaf" "c\xc3\xb8" "d\xc3\xa9.txt", pattern(100, 3));
    write_file(src / "Fotos \xd0\xa4\xd0\xbe\xd1\x82\xd0\xbe" / "x.jpg", pattern(10, 4));
    // 78 characters, so the cases without -joliet-long cannot keep it whole. That does no harm
    // there, because the expected names come from an oracle reading the same image, not from this
    // folder.
    write_file(src / "A long file name that goes well beyond the sixty-four characters of Joliet.txt", pattern(5, 5));
    fs::path deep = src / "deep";
    // Counting the root as level 1, level10 is at level 12, beyond the eight levels of plain ISO
    // 9660; this is what makes Rock Ridge tools relocate folders.
    for (int i = 1; i <= 10; ++i) deep /= "level" + std::to_string(i);
    write_file(deep / "leaf.txt", pattern(1234, 6));
    fs::create_directories(src / "empty folder");
    if (with_link) fs::create_symlink("docs/a.txt", src / "link");
}

// Upper-case 8.3 names pass the level 1 rules unchanged, so the bare ISO tree can be compared
// without allowing for shortened names.
void make_plain_tree(const fs::path& src)
{
    write_file(src / "README.TXT", "hello\n");
    write_file(src / "DOCS" / "A.TXT", pattern(3000, 1));
    write_file(src / "DOCS" / "EMPTY.DAT", "");
    write_file(src / "DOCS" / "SUB" / "B.BIN", pattern(70000, 2));
}

// In the table of cases, Rock Ridge trees are checked with bsdtar and Joliet trees with 7z; the
// plain image, which has neither, is checked with both.
enum class Oracle { bsdtar, sevenzip };

// The two flags state what open() must detect in the image the command makes, so they have to
// agree with the command's options. has_rr also decides whether the source tree gets its symbolic
// link.
struct Case {
    const char* name;
    bool plain_tree;
    const char* tool;      // the command, IMAGE and SRC replaced
    bool has_joliet, has_rr;
    std::vector<std::pair<Tree, Oracle>> checks;
};

std::string fill(std::string command, const fs::path& image, const fs::path& src)
{
    for (const auto& [key, value] : {std::pair{std::string("IMAGE"), quote(image)}, std::pair{std::string("SRC"), quote(src)}}) {
        // The search goes on behind the inserted path, so a path that itself contains the key is
        // not expanded again and the loop ends.
        for (auto at = command.find(key); at != std::string::npos; at = command.find(key, at + value.size()))
            command.replace(at, key.size(), value);
    }
    return command;
}

// Holds no state; each test makes its own folder and library. The plain TESTs further down share
// the suite name without using this class, which works because parameterized suites are registered
// with the "Tools/" prefix.
class OracleImages : public ::testing::TestWithParam<Case> {};

TEST_P(OracleImages, ListsAndReadsLikeTheOracles)
{
    const Case& c = GetParam();
    // All four tools are required for every case, although a single case runs only some of them.
    if (!have_tool("genisoimage") || !have_tool("xorriso") || !have_tool("bsdtar") || !have_tool("7z"))
        GTEST_SKIP() << "image tools are not installed";
    TempDir tmp;
    const fs::path src = tmp / "src";
    if (c.plain_tree) make_plain_tree(src);
    else make_rich_tree(src, c.has_rr);
    const fs::path image = tmp / "image.iso";
    const auto made = run(fill(c.tool, image, src));
    ASSERT_EQ(made.status, 0) << made.output;

    auto lib = library();
    lib->open(image.string());
    // Detection is checked before any tree is walked, so a tree that was missed shows up as such
    // and not just as a listing that differs. No command here asks for UDF.
    EXPECT_EQ(lib->has_joliet(), c.has_joliet);
    EXPECT_EQ(lib->has_rock_ridge(), c.has_rr);
    EXPECT_FALSE(lib->has_udf());

    for (const auto& [tree, oracle] : c.checks) {
        SCOPED_TRACE(tree == Tree::iso ? "iso tree" : tree == Tree::joliet ? "joliet tree" : "rock ridge tree");
        const Listing ours = walk_image(*lib, tree, tmp.path());
        const Listing theirs =
            oracle == Oracle::bsdtar ? extract_with_bsdtar(image, tmp.path()) : extract_with_7z(image, tmp.path());
        // The oracle's listing comes first, as the expected side; an empty string means that the
        // two agree.
        EXPECT_EQ(difference(theirs, ours), "");
    }
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// and underscores only.
INSTANTIATE_TEST_SUITE_P(
    Tools, OracleImages,
    ::testing::Values(
        Case{"plain_level1", true, "genisoimage -quiet -o IMAGE SRC", false, false,
             {{Tree::iso, Oracle::bsdtar}, {Tree::iso, Oracle::sevenzip}}},
        Case{"joliet", false, "genisoimage -quiet -J -o IMAGE SRC", true, false, {{Tree::joliet, Oracle::sevenzip}}},
        Case{"joliet_long", false, "genisoimage -quiet -J -joliet-long -o IMAGE SRC", true, false,
             {{Tree::joliet, Oracle::sevenzip}}},
        Case{"rock_ridge_relocated", false, "genisoimage -quiet -R -o IMAGE SRC", false, true,
             {{Tree::rr, Oracle::bsdtar}}},
        Case{"rock_ridge_joliet", false, "genisoimage -quiet -J -joliet-long -R -o IMAGE SRC", true, true,
             {{Tree::rr, Oracle::bsdtar}, {Tree::joliet, Oracle::sevenzip}}},
        Case{"iso1999_xorriso", false, "xorriso -as mkisofs -quiet -iso-level 4 -R -J -joliet-long -o IMAGE SRC",
             true, true, {{Tree::rr, Oracle::bsdtar}, {Tree::joliet, Oracle::sevenzip}}},
        Case{"iso1999_genisoimage", false, "genisoimage -quiet -iso-level 4 -R -o IMAGE SRC", false, true,
             {{Tree::rr, Oracle::bsdtar}}},
        Case{"level3_xorriso", false, "xorriso -as mkisofs -quiet -iso-level 3 -R -J -o IMAGE SRC", true, true,
             {{Tree::rr, Oracle::bsdtar}, {Tree::joliet, Oracle::sevenzip}}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Puts into the big-endian half of the both-endian field at `at` a value
// other than the one its little-endian half holds: one that turns a regular
// file's mode into a FIFO's, and moves extents past the end of the image.
constexpr std::uint32_t kSpoiler = 0110000;
// XOR with a nonzero constant gives a different value whatever the field holds: mode 0100644
// becomes 0010644, and extent 200 becomes 37064, stored as 00 00 90 C8. It is computed from the
// little-endian half, which stays untouched, so spoiling a field twice gives the same bytes as
// spoiling it once.
void spoil_both32(std::string& image, std::size_t at)
{
    const std::uint32_t wrong = raw::le32(image, at) ^ kSpoiler;
    for (std::size_t i = 0; i < 4; ++i) image[at + 4 + i] = char(wrong >> (24 - 8 * i));
}
void spoil_both16(std::string& image, std::size_t at)
{
    // The constant fits in 16 bits, so the cast loses nothing: a field holding 1 ends up as 01 00
    // 90 01.
    const std::uint16_t wrong = raw::le16(image, at) ^ std::uint16_t(kSpoiler);
    for (std::size_t i = 0; i < 2; ++i) image[at + 2 + i] = char(wrong >> (8 - 8 * i));
}

// The both-endian fields of the system use entries from `at`, and of the
// continuation areas they lead to.
void spoil_system_use(std::string& image, std::size_t at, std::size_t length, int depth = 0)
{
    const std::size_t end = at + length;
    // An entry takes at least 4 bytes for signature, length and version; fewer bytes left are
    // padding. The subtraction cannot wrap, because an entry longer than the rest ends the loop.
    while (end - at >= 4) {
        const std::string signature = image.substr(at, 2);
        const std::size_t entry = std::uint8_t(image[at + 2]);
        // A length of 0, as in zero padding, would keep the loop in place, and one past the end
        // would lead out of the area.
        if (entry < 4 || entry > end - at) break;
        std::vector<std::size_t> fields;
        // Offsets of the 8-byte fields within each entry. The fifth field of PX exists only in the
        // longer form of the entry.
        if (signature == "PX") fields = {4, 12, 20, 28, 36};
        if (signature == "PN" || signature == "CE") fields = {4, 12, 20};
        if (signature == "CL" || signature == "PL") fields = {4};
        // Skips fields the entry is too short for: a 36-byte PX has room for the field at 28 but
        // not for the one at 36. PN shares its list with CE but has only the first two fields.
        for (const std::size_t field : fields)
            if (field + 8 <= entry && (signature != "PN" || field < 20)) spoil_both32(image, at + field);
        // The depth limit ends a chain of continuation areas that leads back to itself.
        if (signature == "CE" && depth < 8) {
            // Still correct after the CE entry was spoiled, since le32 reads only the untouched
            // halves. Block 30 with offset 100 leads to byte 61540.
            const std::size_t area = std::size_t(raw::le32(image, at + 4)) * raw::kSector + raw::le32(image, at + 12);
            spoil_system_use(image, area, raw::le32(image, at + 20), depth + 1);
        }
        at += entry;
    }
}

// The image with every both-endian field of its volume descriptors and of
// its ISO 9660 and Joliet records disagreeing in its big-endian half, as
// some old mastering tools wrote them.
std::string with_wrong_big_endian_halves(const std::string& original)
{
    std::string image = original;
    for (const std::uint32_t descriptor : {raw::primary_descriptor(original), raw::joliet_descriptor(original)}) {
        if (descriptor == 0) continue;
        const std::size_t d = std::size_t(descriptor) * raw::kSector;
        // The path table locations from 140 on are left alone: they are single-endian fields, one
        // per table, with no second half that could disagree.
        for (const std::size_t field : {80, 132}) spoil_both32(image, d + field);
        for (const std::size_t field : {120, 124, 128}) spoil_both16(image, d + field);
        const auto spoil_record = [&](const raw::Record& r) {
            spoil_both32(image, r.at + 2);
            spoil_both32(image, r.at + 10);
            spoil_both16(image, r.at + 28);
            // Does nothing for the root record in the descriptor, whose system use length is 0.
            spoil_system_use(image, r.system_use_at, r.system_use_length);
        };
        std::vector<raw::Record> folders{raw::root_of(original, descriptor)};
        spoil_record(folders.front());
        // Goes by index because push_back in the loop body may move the vector's elements, which
        // would break iterators. Each folder found is appended and visited later.
        for (std::size_t i = 0; i < folders.size(); ++i) {
            for (const raw::Record& r : raw::directory(original, folders[i])) {
                spoil_record(r);
                // "." and ".." are spoiled like other records but not followed, as they lead back
                // to folders already in the list and the walk would not end.
                if (r.is_dir() && !r.is_dot_or_dotdot()) folders.push_back(r);
            }
        }
    }
    return image;
}

// The little-endian half of a both-endian field is the one that counts.
TEST(OracleImages, BigEndianHalvesThatDisagreeAreIgnored)
{
    if (!have_tool("xorriso")) GTEST_SKIP() << "xorriso is not installed";
    TempDir tmp;
    const fs::path src = tmp / "src";
    make_rich_tree(src, true);
    const fs::path image = tmp / "image.iso";
    const auto made = run("xorriso -as mkisofs -quiet -R -J -joliet-long -o " + quote(image) + " " + quote(src));
    ASSERT_EQ(made.status, 0) << made.output;
    const fs::path spoiled = tmp / "spoiled.iso";
    const std::string original = read_file(image);
    write_file(spoiled, with_wrong_big_endian_halves(original));
    // Without this check the test would also pass if nothing had been spoiled.
    ASSERT_NE(read_file(spoiled), original);

    auto expected = library();
    expected->open(image.string());
    auto lib = library();
    lib->open(spoiled.string());
    EXPECT_EQ(lib->pvd().space_size, expected->pvd().space_size);
    // Rock Ridge keeps names and links, so this tree can be compared with the source folder
    // itself. The ISO and Joliet trees cannot carry everything the source has, so they are
    // compared with what the library reads from the untouched image.
    EXPECT_EQ(difference(walk_folder(src), walk_image(*lib, Tree::rr, tmp.path())), "");
    for (const Tree tree : {Tree::iso, Tree::joliet}) {
        SCOPED_TRACE(tree == Tree::iso ? "iso tree" : "joliet tree");
        EXPECT_EQ(difference(walk_image(*expected, tree, tmp.path()), walk_image(*lib, tree, tmp.path())), "");
    }
}

std::string utf16be(const std::string& ascii)
{
    // Right for ASCII only, where the high byte of each unit is 0: ";1" becomes 00 3B 00 31.
    std::string units;
    for (const char c : ascii) units += std::string(1, '\0') + c;
    return units;
}

// Replaces every occurrence of `from` by `to` (same length); returns how many there were.
int replace_all(std::string& bytes, const std::string& from, const std::string& to)
{
    int count = 0;
    for (std::size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size()), ++count)
        bytes.replace(at, to.size(), to);
    return count;
}

// Some writers give Joliet file names an ISO 9660 version: the file reads
// back without it, while a folder keeps the name it has.
TEST(OracleImages, JolietFileNamesLoseTheirVersionFolderNamesKeepIt)
{
    if (!have_tool("xorriso")) GTEST_SKIP() << "xorriso is not installed";
    TempDir tmp;
    // "Q1" holds the place of ";1" in both names. It has the same length, so the record lengths
    // and offsets in the image stay valid after the bytes are replaced.
    write_file(tmp / "src" / "name.txtQ1", "file\n");
    write_file(tmp / "src" / "dirQ1" / "inner.txt", "inner\n");
    const fs::path image = tmp / "image.iso";
    const auto made = run("xorriso -as mkisofs -quiet -J -o " + quote(image) + " " + quote(tmp / "src"));
    ASSERT_EQ(made.status, 0) << made.output;
    std::string bytes = read_file(image);
    // Exactly one, because path tables list folders only and a file's name stands just in its
    // directory record.
    ASSERT_EQ(replace_all(bytes, utf16be("name.txtQ1"), utf16be("name.txt;1")), 1);
    ASSERT_GE(replace_all(bytes, utf16be("dirQ1"), utf16be("dir;1")), 1);  // the record and the path tables
    write_file(image, bytes);

    auto lib = library();
    lib->open(image.string());
    ASSERT_TRUE(lib->has_joliet());
    const Listing expected{{"name.txt", file_entry("file\n")},
                           {"dir;1", folder_entry()},
                           {"dir;1/inner.txt", file_entry("inner\n")}};
    EXPECT_EQ(difference(expected, walk_image(*lib, Tree::joliet, tmp.path())), "");
}

// Where each file's data begins: the image holds the file's bytes there,
// and every tree tells the same place for the same file (names linked to
// one file tell one place, each section of a long file is one file);
// folders, links and empty files tell none.
TEST(OracleImages, EveryTreeTellsWhereAFilesDataBegins)
{
    if (!have_tool("genisoimage") || !have_tool("xorriso")) GTEST_SKIP() << "image tools are not installed";
    TempDir tmp;
    const fs::path src = tmp / "src";
    make_rich_tree(src, true);
    fs::create_hard_link(src / "docs" / "a.txt", src / "docs" / "a linked.txt");
    // 30820 bytes: with the 10240-byte sections set for the library's own writer, three full
    // sections and a last one of 100 bytes.
    write_file(src / "sections.bin", pattern(5 * 2048 * 3 + 100, 7));

    struct Made {
        const char* title;
        std::function<void(const fs::path& image)> make;
        std::vector<Tree> trees;
    };
    const auto tool = [&](const std::string& command) {
        // The command is captured by value, because the string passed in is a temporary that is
        // gone when the function runs in the loop below.
        return [&, command](const fs::path& image) {
            const auto made = run(fill(command, image, src));
            ASSERT_EQ(made.status, 0) << made.output;
        };
    };
    const auto ours = [&](const fs::path& image) {
        auto writer = library();
        writer->new_image(every_tree());
        writer->set_section_size(5 * 2048);
        writer->add_file((src / "sections.bin").string(),
                         {"/SECTIONS.BIN;1", "/sections.bin", "sections.bin", "/sections.bin"});
        writer->add_file((src / "README.TXT").string(), {"/README.TXT;1", "/README.TXT", "README.TXT", "/README.TXT"});
        // Before it is written, a new image's files lie nowhere.
        for (const isolib::RecordPtr& record : writer->list_children(isolib::udf_path("/")))
            EXPECT_EQ(record->data_offset(), std::nullopt);
        writer->write(image.string());
    };
    // The first tree of each list sets the places that the later ones must match.
    const Made images[] = {
        {"genisoimage -J -R -udf", tool("genisoimage -quiet -J -R -udf -o IMAGE SRC"),
         {Tree::rr, Tree::joliet, Tree::udf, Tree::iso}},
        {"xorriso -J -R --hardlinks", tool("xorriso -as mkisofs -quiet -J -R --hardlinks -o IMAGE SRC"),
         {Tree::rr, Tree::joliet, Tree::iso}},
        {"our writer, a file in sections", ours, {Tree::rr, Tree::joliet, Tree::udf, Tree::iso}},
    };
    int index = 0;
    for (const Made& made : images) {
        SCOPED_TRACE(made.title);
        const fs::path image = tmp / ("image" + std::to_string(index++) + ".iso");
        made.make(image);
        const std::string bytes = read_file(image);
        auto lib = library();
        lib->open(image.string());
        // A multiset, because two names linked to one file give the same offset and size twice; a
        // set would merge them and hide a name missing from one tree.
        std::optional<std::multiset<std::pair<std::uint64_t, std::uint64_t>>> first_tree;
        for (const Tree tree : made.trees) {
            std::multiset<std::pair<std::uint64_t, std::uint64_t>> places;  // each file's offset and size
            // Held in a std::function so that the lambda can call itself for subfolders.
            const std::function<void(const std::string&)> walk = [&](const std::string& folder) {
                for (const isolib::RecordPtr& record : lib->list_children({tree, folder})) {
                    if (record->is_dot() || record->is_dotdot()) continue;
                    const std::string path = folder == "/" ? "/" + record->name() : folder + "/" + record->name();
                    SCOPED_TRACE(path);
                    const std::optional<std::uint64_t> offset = record->data_offset();
                    // Walks the subfolder first, then still checks below that the folder itself
                    // tells no offset.
                    if (record->is_dir()) walk(path);
                    if (record->is_dir() || record->is_symlink() || record->data_length() == 0) {
                        EXPECT_EQ(offset, std::nullopt);
                        continue;
                    }
                    ASSERT_TRUE(offset.has_value());
                    lib->get_file_from_iso({tree, path}, (tmp / "content").string());
                    const std::string content = read_file(tmp / "content");
                    // Compares at most the first 10240 bytes, the section size used above; shorter
                    // files are compared whole, while the 70000-byte b.bin is checked at its start
                    // only.
                    EXPECT_EQ(bytes.substr(*offset, std::min<std::size_t>(content.size(), 5 * 2048)),
                              content.substr(0, 5 * 2048));
                    places.emplace(*offset, record->data_length());
                }
            };
            walk("/");
            // Two empty trees would be equal, so each tree must have at least one file with data.
            EXPECT_FALSE(places.empty());
            // Paths are left out of the comparison because the same file can have a different name
            // in each tree.
            if (first_tree) EXPECT_EQ(places, *first_tree) << "tree " << int(tree);
            else first_tree = places;
        }
    }
}

}  // namespace
