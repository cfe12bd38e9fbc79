// The rules no oracle checks for us: the order records are written in
// (readers accept any order, but the standard fixes one), which byte
// sequences count as UTF-8 when Joliet and UDF names are made, how recorded
// dates read back, and the names entries stand under in paths.
#include "ecma119.h"
#include "path_names.h"
#include "text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

TEST(RecordOrder, NamesThenExtensionsPaddedWithSpacesVersionsDescending)
{
    // The order genisoimage and xorriso both write.
    const std::vector<std::string> sorted = {"X.B;1", "X.B1;1", "Y.;1", "Y0.;1", "Z.C;1", "Z0.C;1"};
    std::vector<std::string> shuffled = {"Z0.C;1", "Y.;1", "X.B1;1", "Z.C;1", "Y0.;1", "X.B;1"};
    std::sort(shuffled.begin(), shuffled.end(), isolib::ecma119::iso_identifier_less);
    EXPECT_EQ(shuffled, sorted);
    EXPECT_TRUE(isolib::ecma119::iso_identifier_less("A.TXT;2", "A.TXT;1"));
    EXPECT_FALSE(isolib::ecma119::iso_identifier_less("A.TXT;1", "A.TXT;1"));

    // Joliet: the same rule on UTF-16 units, so upper case sorts first.
    const auto utf16 = [](const std::string& s) { return isolib::text::encode_utf16be(*isolib::text::decode_utf8(s)); };
    EXPECT_TRUE(isolib::ecma119::joliet_identifier_less(utf16("Zebra"), utf16("apple")));
    EXPECT_TRUE(isolib::ecma119::joliet_identifier_less(utf16("a.txt"), utf16("a0.txt")));
}

TEST(Utf8, OnlyWellFormedSequencesDecode)
{
    struct Row {
        std::string bytes;
        bool valid;
    };
    const Row rows[] = {
        {"plain", true},
        {"\xc3\xa9", true},
        {"\xe2\x98\x80", true},
        {"\xf0\x9f\x98\x80", true},
        {"\xc3", false},              // cut short
        {"\xe2\x98", false},          // cut short
        {"\xc0\xaf", false},          // overlong "/"
        {"\xe0\x80\xaf", false},      // overlong "/"
        {"\xed\xa0\x80", false},      // a surrogate
        {"\xf4\x90\x80\x80", false},  // beyond U+10FFFF
        {"\xff", false},
        {"a\x80", false},  // a stray continuation byte
    };
    for (const Row& row : rows) EXPECT_EQ(isolib::text::decode_utf8(row.bytes).has_value(), row.valid) << row.bytes;
    // Labels cut inside a character lose the broken bytes only.
    EXPECT_EQ(isolib::text::decode_utf8_dropping_invalid("a\xff" "b\xc0\xaf" "c\xe2\x98"), U"abc");

    // Beyond the BMP a character takes a surrogate pair, and decodes back whole.
    const auto cps = isolib::text::decode_utf8("a\xf0\x9f\x98\x80");
    ASSERT_TRUE(cps);
    const std::string be = isolib::text::encode_utf16be(*cps);
    EXPECT_EQ(be, std::string("\0a\xd8\x3d\xde\x00", 6));
    EXPECT_EQ(isolib::text::utf16be_to_utf8(be), "a\xf0\x9f\x98\x80");
    EXPECT_EQ(isolib::text::utf16be_to_utf8(std::string("\xd8\x3d\0b", 4)), "\xef\xbf\xbd" "b");  // lone surrogate
}

TEST(PathNames, RecordedNamesReadInTheirEncoding)
{
    using isolib::path_names::read_utf16be;
    using isolib::path_names::read_utf8;
    EXPECT_EQ(read_utf8("caf\xc3\xa9").text, "caf\xc3\xa9");
    EXPECT_TRUE(read_utf8("caf\xc3\xa9").valid);
    EXPECT_EQ(read_utf8("caf\xe9").text, "caf\xc3\xa9");  // Latin-1
    EXPECT_FALSE(read_utf8("caf\xe9").valid);
    EXPECT_EQ(read_utf8("\xe2\x98").text, "\xc3\xa2\xc2\x98");  // a character cut short
    EXPECT_EQ(read_utf16be(std::string("\0a\xd8\x3d", 4)).text, "a\xef\xbf\xbd");  // half a surrogate pair
    EXPECT_FALSE(read_utf16be(std::string("\0a\xd8\x3d", 4)).valid);
    EXPECT_TRUE(read_utf16be(std::string("\0a\xd8\x3d\xde\x00", 6)).valid);
    EXPECT_FALSE(read_utf16be(std::string("\0a\xde\x00", 4)).valid);  // a low surrogate alone
    EXPECT_FALSE(read_utf16be(std::string("\0a\0", 3)).valid);          // an odd trailing byte
    EXPECT_TRUE(read_utf16be(std::string("\xff\xfd", 2)).valid);        // U+FFFD as recorded

    struct Row {
        std::string identifier;
        std::string name;
    };
    const Row versions[] = {{"README.TXT;1", "README.TXT"}, {"NOEXT.;1", "NOEXT"}, {"A.B.;12", "A.B"},
                            {"NOVERSION", "NOVERSION"},     {"A;B", "A;B"},        {"..", ".."},
                            {".;1", "."}};
    for (const Row& row : versions) EXPECT_EQ(isolib::path_names::without_version(row.identifier), row.name);
}

// A Joliet file name is recorded so that reading gives that very name back:
// with the version ";1" where reading would take a version or a final dot
// off. Identifiers recorded without a version lose a final dot, as readers
// show them.
TEST(PathNames, JolietFileNamesReadBackAsWritten)
{
    using isolib::path_names::joliet_file_identifier;
    using isolib::path_names::joliet_file_name;
    struct Row {
        std::string name;
        std::string identifier;
    };
    const Row rows[] = {{"x", "x"},         {"x.", "x.;1"},   {"x;1", "x;1;1"}, {"x.;1", "x.;1;1"},
                        {"x..", "x..;1"},   {"v;12", "v;12;1"}, {"a;", "a;"},   {"a;b", "a;b"},
                        {"...", "..."},     {"readme.txt", "readme.txt"}};
    for (const Row& row : rows) {
        EXPECT_EQ(joliet_file_identifier(row.name), row.identifier) << row.name;
        EXPECT_EQ(joliet_file_name(row.identifier), row.name) << row.identifier;
    }
    EXPECT_EQ(joliet_file_name("x."), "x");
    EXPECT_EQ(joliet_file_name("readme.txt;1"), "readme.txt");
}

// A name cut short by a writer: the beginning of the whole name, or its
// beginning, a number and the whole name's extension. Names that merely
// differ, or that are no shorter, are not.
TEST(PathNames, CutShortFormsOfALongerName)
{
    using isolib::path_names::is_shortened_form;
    struct Row {
        std::string shorter;
        std::string fuller;
        bool cut;
    };
    const Row rows[] = {
        {"xxxx", "xxxxxxxx.txt", true},          {"xxxx_1.txt", "xxxxxxxxxx.txt", true},
        {"dir_2", "directory name", true},        {"caf\xc3\xa9_1.txt", "caf\xc3\xa9 au lait.txt", true},
        {"same.txt", "same.txt", false},          {"xxxx_1.txt", "xxxxxxxxxx.dat", false},
        {"longer name", "longer", false},         {"a_1.txt", "b-very-long.txt", false},
        {"_1.txt", "anything at all.txt", false}, {"name_x.txt", "name_and_more.txt", false},
        {"", "anything", false},                  {"\xc3\xa9\xc3\xa9", "\xc3\xa9\xc3\xa9x", true},
        {"ab_1", "ab\xc3\xa9", false},
    };
    for (const Row& row : rows) EXPECT_EQ(is_shortened_form(row.shorter, row.fuller), row.cut) << row.shorter << " / " << row.fuller;
}

TEST(PathNames, PathsSplitIntoTheirNonEmptyComponents)
{
    struct Row {
        std::string path;
        std::vector<std::string> components;
    };
    const Row rows[] = {
        {"", {}},
        {"/", {}},
        {"///", {}},
        {"/a", {"a"}},
        {"a/b", {"a", "b"}},
        {"//a//b/", {"a", "b"}},
        {"/ /x y/", {" ", "x y"}},
    };
    for (const Row& row : rows) {
        std::vector<std::string> walked;
        for (isolib::text::PathComponents parts(row.path); const auto part = parts.next();) walked.emplace_back(*part);
        EXPECT_EQ(walked, row.components) << row.path;
        EXPECT_EQ(isolib::text::PathComponents::count(row.path), row.components.size()) << row.path;
    }
}

TEST(PathNames, EveryEntryOfAFolderStandsUnderItsOwnName)
{
    using isolib::path_names::PathName;
    using isolib::path_names::ReadName;
    struct Shown {
        std::string name;
        bool renamed = false;
    };
    struct Row {
        const char* what;
        std::vector<ReadName> recorded;
        std::vector<Shown> names;
    };
    const Row rows[] = {
        {"what cannot stand in a path",
         {{"a/b", true}, {"a\\b", true}, {std::string("n\0l", 3), true}, {"", true}, {".", true}, {"..", true}},
         {{"a_b", true}, {"a_b (2)", true}, {"n_l", true}, {"_", true}, {"_ (2)", true}, {"__", true}}},
        {"names that read alike: the exact one keeps it, wherever it stands",
         {{"caf\xc3\xa9.txt", false}, {"caf\xc3\xa9.txt", true}},
         {{"caf\xc3\xa9 (2).txt", true}, {"caf\xc3\xa9.txt", false}}},
        {"a number never takes a name that stands in the folder",
         {{"x", true}, {"x", true}, {"x (2)", true}},
         {{"x", false}, {"x (3)", true}, {"x (2)", false}}},
        {"a name read in its encoding alone is no substitute",
         {{"caf\xc3\xa9", false}, {".profile", true}, {".profile", true}},
         {{"caf\xc3\xa9", false}, {".profile", false}, {".profile (2)", true}}},
        {"names as recorded, in no order",
         {{"b", true}, {"a", true}, {"c.txt", true}, {"a.txt", true}},
         {{"b", false}, {"a", false}, {"c.txt", false}, {"a.txt", false}}},
        {"names as recorded, twice",
         {{"b", true}, {"a", true}, {"b", true}},
         {{"b", false}, {"a", false}, {"b (2)", true}}},
        {"a name many times over takes the next free number each time, past the numbers that stand",
         {{"x", true}, {"x", true}, {"x (3)", true}, {"x", true}, {"y", true}, {"x", true}},
         {{"x", false}, {"x (2)", true}, {"x (3)", false}, {"x (4)", true}, {"y", false}, {"x (5)", true}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::vector<PathName> names = isolib::path_names::unique_names(row.recorded);
        ASSERT_EQ(names.size(), row.names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(names[i].name, row.names[i].name) << i;
            EXPECT_EQ(names[i].renamed, row.names[i].renamed) << i;
        }
        // The folder's names as a listing keeps them: the same names, each
        // finding its own entry, and the recorded name behind a substitute.
        const isolib::path_names::FolderNames folder(row.recorded);
        ASSERT_EQ(folder.size(), row.names.size());
        for (std::size_t i = 0; i < folder.size(); ++i) {
            EXPECT_EQ(folder.name(i), row.names[i].name) << i;
            EXPECT_EQ(folder.renamed(i), row.names[i].renamed) << i;
            EXPECT_EQ(folder.recorded(i), row.names[i].renamed ? row.recorded[i].text : row.names[i].name) << i;
            EXPECT_EQ(folder.find(row.names[i].name), i) << i;
            // Looked at first where it likely stands, found wherever it does.
            EXPECT_EQ(folder.find(row.names[i].name, i), i) << i;
            EXPECT_EQ(folder.find(row.names[i].name, (i + 1) % folder.size()), i) << i;
            EXPECT_EQ(folder.find(row.names[i].name, folder.size()), i) << i;
        }
        EXPECT_EQ(folder.find("no such name"), std::nullopt);
        EXPECT_EQ(folder.find("no such name", 0), std::nullopt);
    }
}

TEST(Dates, RecordedDatesReadBackAsSecondsSinceTheEpoch)
{
    // 2001-02-03 04:05:06 UTC is 981173106.
    struct Row {
        std::vector<std::uint8_t> recorded;
        std::optional<std::int64_t> seconds;
    };
    const Row short_form[] = {
        {{101, 2, 3, 4, 5, 6, 0}, 981173106},
        {{101, 2, 3, 5, 5, 6, 4}, 981173106},                   // one hour east of UTC
        {{101, 2, 3, 3, 5, 6, std::uint8_t(-4)}, 981173106},   // one hour west
        {{101, 2, 3, 17, 5, 6, 52}, 981173106},                 // +13:00, the farthest east (Tonga)
        {{101, 2, 2, 16, 5, 6, std::uint8_t(-48)}, 981173106},  // -12:00, the farthest west
        {{101, 2, 3, 4, 5, 6, 53}, 981173106},                  // a quarter hour beyond: taken as UTC
        {{101, 2, 3, 4, 5, 6, std::uint8_t(-49)}, 981173106},   // and to the west
        {{0, 0, 0, 0, 0, 0, 0}, std::nullopt},                  // not recorded
        {{101, 13, 3, 4, 5, 6, 0}, std::nullopt},               // no such month
        {{101, 2, 3, 4, 5, 6, 100}, 981173106},                 // no such zone: taken as UTC
        {{200, 1, 1, 0, 0, 0, 160}, 4102444800},                // 2100-01-01, as genisoimage records it
    };
    for (const Row& row : short_form)
        EXPECT_EQ(isolib::ecma119::recording_time(row.recorded.data()), row.seconds) << int(row.recorded[6]);

    const auto long_form = [](const std::string& digits, int zone) {
        std::vector<std::uint8_t> bytes(digits.begin(), digits.end());
        bytes.push_back(std::uint8_t(zone));
        return isolib::ecma119::volume_time(bytes.data());
    };
    EXPECT_EQ(long_form("2001020304050600", 0), 981173106);
    EXPECT_EQ(long_form("2001020305050600", 4), 981173106);
    EXPECT_EQ(long_form("2001020317050600", 52), 981173106);
    EXPECT_EQ(long_form("2001020216050600", -48), 981173106);
    EXPECT_EQ(long_form("0000000000000000", 0), std::nullopt);
    EXPECT_EQ(long_form("2001020304050X00", 0), std::nullopt);
    EXPECT_EQ(long_form("2001020304050600", 100), 981173106);

    // What the writer records reads back.
    std::uint8_t recorded[7] = {};
    isolib::ecma119::put_recording_time(recorded, 946684798);
    EXPECT_EQ(isolib::ecma119::recording_time(recorded), 946684798);
}

}  // namespace
