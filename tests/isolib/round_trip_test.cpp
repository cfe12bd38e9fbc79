// Names at the edges of each tree, written by the library and read back by
// the library and by an independent tool: the three Joliet levels, Joliet
// names ending in "." (versions on files only), Rock Ridge names that need
// several NM entries and a continuation area, and the UDF tree of a bridge
// image.
#include "support.h"

#include <gtest/gtest.h>

using namespace isotest;
using isolib::Tree;

namespace {

std::vector<std::string> names_in(isolib::ImageLibrary& lib, Tree tree, const std::string& dir)
{
    std::vector<std::string> out;
    for (const auto& r : lib.list_children({tree, dir})) {
        if (r->is_dot() || r->is_dotdot()) continue;
        out.push_back(tree == Tree::rr ? r->rock_ridge()->name() : r->file_identifier());
    }
    return out;
}

TEST(RoundTrip, EveryJolietLevelIsWrittenAndFound)
{
    if (!have_tool("isoinfo")) GTEST_SKIP() << "isoinfo is not installed";
    TempDir tmp;
    write_file(tmp / "f", "joliet");
    const std::string name = "\xc3\xa9t\xc3\xa9.txt";  // "été.txt"
    const std::string utf16 = std::string("\0\xe9\0t\0\xe9\0.\0t\0x\0t", 14);
    for (int level = 1; level <= 3; ++level) {
        SCOPED_TRACE(level);
        const fs::path image = tmp / ("level" + std::to_string(level) + ".iso");
        auto lib = library();
        isolib::NewOptions o;
        o.interchange_level = 4;
        o.joliet = level;
        lib->new_image(o);
        lib->add_file((tmp / "f").string(), {"/ETE.TXT", "/" + name, {}, {}});
        lib->write(image.string());
        lib->close();

        const auto d = run("isoinfo -d -i " + quote(image));
        EXPECT_NE(d.output.find("Joliet with UCS level " + std::to_string(level) + " found"), std::string::npos) << d.output;
        lib->open(image.string());
        ASSERT_TRUE(lib->has_joliet());
        EXPECT_EQ(names_in(*lib, Tree::joliet, "/"), std::vector<std::string>{utf16});
        lib->get_file_from_iso(isolib::joliet_path("/" + name), (tmp / "out").string());
        EXPECT_EQ(read_file(tmp / "out"), "joliet");
    }
}

std::string utf16be(const std::string& ascii)
{
    std::string units;
    for (const char c : ascii) units += std::string(1, '\0') + c;
    return units;
}

// A Joliet folder named "dir." keeps the name as it is, while a file named
// "name." is recorded with the version that makes it read back whole; the
// image reads back so in the library and in bsdtar, and again after it is
// saved anew from what the library read.
TEST(RoundTrip, OnlyJolietFileNamesTakeAVersion)
{
    if (!have_tool("bsdtar")) GTEST_SKIP() << "bsdtar is not installed";
    TempDir tmp;
    write_file(tmp / "f", "inner");
    const Listing expected{{"dir.", folder_entry()}, {"dir./name.", file_entry("inner")}};
    isolib::NewOptions options;
    options.interchange_level = 4;
    options.joliet = 3;
    auto lib = library();
    lib->new_image(options);
    lib->add_directory({"/DIR", "/dir.", {}, {}});
    lib->add_file((tmp / "f").string(), {"/DIR/NAME", "/dir./name.", {}, {}});
    for (const char* saved : {"first.iso", "second.iso"}) {
        SCOPED_TRACE(saved);
        const fs::path image = tmp / saved;
        // The image being built shows the folder under the name it records.
        const std::vector<isolib::RecordPtr> root = lib->list_children(isolib::joliet_path("/"));
        ASSERT_EQ(root.size(), 3u);
        EXPECT_EQ(root.back()->name(), "dir.");
        lib->write(image.string());
        lib->close();
        lib->open(image.string());
        EXPECT_EQ(names_in(*lib, Tree::joliet, "/"), std::vector<std::string>{utf16be("dir.")});
        EXPECT_EQ(names_in(*lib, Tree::joliet, "/dir."), std::vector<std::string>{utf16be("name.;1")});
        EXPECT_EQ(difference(expected, walk_image(*lib, Tree::joliet, tmp.path())), "");
        EXPECT_EQ(difference(expected, extract_with_bsdtar(image, tmp.path())), "");
        // The next image is made of what this one reads as.
        const isolib::FileDataPtr data = lib->file_data(isolib::joliet_path("/dir./name."));
        lib->close();
        lib->new_image(options);
        lib->add_directory({"/DIR", "/dir.", {}, {}});
        lib->add_file_data(data, std::nullopt, {"/DIR/NAME", "/dir./name.", {}, {}});
    }
}

TEST(RoundTrip, LongRockRidgeNamesSpanSeveralEntries)
{
    if (!have_tool("bsdtar")) GTEST_SKIP() << "bsdtar is not installed";
    TempDir tmp;
    write_file(tmp / "f", "rock ridge");
    const std::string ascii255(255, 'n');
    std::string multibyte;  // 127 two-byte characters: 254 bytes
    for (int i = 0; i < 127; ++i) multibyte += "\xc3\xb8";
    std::string macos_name;  // 255 three-byte characters
    for (int i = 0; i < 255; ++i) macos_name += "\xe6\x96\x87";
    const std::string folder = "folder " + std::string(240, 'f');

    // Names in continuation areas must also be found by readers that go
    // through the image front to back when a Joliet tree sits beside them.
    for (const bool joliet : {false, true}) {
        SCOPED_TRACE(joliet ? "with Joliet" : "without Joliet");
        const auto jol = [&](const std::string& path) { return joliet ? std::optional<std::string>(path) : std::nullopt; };
        auto lib = library();
        isolib::NewOptions o;
        o.interchange_level = 4;
        o.rock_ridge = "1.09";
        if (joliet) o.joliet = 3;
        lib->new_image(o);
        lib->add_directory({"/D", jol("/d"), folder, {}});
        lib->add_file((tmp / "f").string(), {"/D/A", jol("/d/a"), ascii255, {}});
        lib->add_file((tmp / "f").string(), {"/D/B", jol("/d/b"), multibyte, {}});
        lib->add_file((tmp / "f").string(), {"/D/C", jol("/d/c"), macos_name, {}});
        EXPECT_THROW(lib->add_file((tmp / "f").string(), {"/D/E", {}, std::string(1024, 'x'), {}}),
                     isolib::ImageLibraryInvalidInput);
        const fs::path image = tmp / "rr.iso";
        lib->write(image.string());
        lib->close();

        lib->open(image.string());
        const std::string dir = "/" + folder;
        EXPECT_EQ(names_in(*lib, Tree::rr, "/"), std::vector<std::string>{folder});
        EXPECT_EQ(names_in(*lib, Tree::rr, dir), (std::vector<std::string>{ascii255, multibyte, macos_name}));
        lib->get_file_from_iso(isolib::rr_path(dir + "/" + multibyte), (tmp / "out").string());
        EXPECT_EQ(read_file(tmp / "out"), "rock ridge");

        // Listed, not extracted: the longest name is more than Linux takes.
        const auto listed = run("bsdtar -tf " + quote(image));
        ASSERT_EQ(listed.status, 0) << listed.output;
        for (const auto& name : {ascii255, multibyte, macos_name})
            EXPECT_NE(listed.output.find(folder + "/" + name + "\n"), std::string::npos) << name;
    }
}

TEST(RoundTrip, TheUdfTreeOfABridgeImage)
{
    TempDir tmp;
    write_file(tmp / "f", pattern(5000, 7));
    auto lib = library();
    isolib::NewOptions o;
    o.interchange_level = 4;
    o.joliet = 3;
    o.udf = "2.60";
    lib->new_image(o);
    isolib::AddOptions dir{"/DOCS", "/Docs", {}, "/Docs"};
    lib->add_directory(dir);
    lib->add_file((tmp / "f").string(), {"/DOCS/REPORT.TXT", "/Docs/Report.txt", {}, "/Docs/Report \xc3\xa9t\xc3\xa9.txt"});
    const fs::path image = tmp / "udf.iso";
    lib->write(image.string());
    lib->close();

    lib->open(image.string());
    ASSERT_TRUE(lib->has_udf());
    EXPECT_EQ(names_in(*lib, Tree::udf, "/"), std::vector<std::string>{"Docs"});
    const auto file = lib->get_record(isolib::udf_path("/Docs/Report \xc3\xa9t\xc3\xa9.txt"));
    EXPECT_EQ(file->data_length(), 5000U);
    lib->get_file_from_iso(isolib::udf_path("/Docs/Report \xc3\xa9t\xc3\xa9.txt"), (tmp / "out").string());
    EXPECT_EQ(read_file(tmp / "out"), pattern(5000, 7));
    lib->get_file_from_iso(isolib::joliet_path("/Docs/Report.txt"), (tmp / "out").string());
    EXPECT_EQ(read_file(tmp / "out"), pattern(5000, 7));
}

}  // namespace
