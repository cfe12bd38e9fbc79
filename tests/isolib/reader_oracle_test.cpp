// Images made by genisoimage and xorriso, read through the library and
// compared, entry by entry and byte by byte, with what bsdtar and 7z extract
// from the same image.
#include "support.h"

#include <gtest/gtest.h>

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
    write_file(src / "\xc3\xbcn\xc3\xaf" "c\xc3\xb8" "d\xc3\xa9.txt", pattern(100, 3));
    write_file(src / "Fotos \xd0\xa4\xd0\xbe\xd1\x82\xd0\xbe" / "x.jpg", pattern(10, 4));
    write_file(src / "A long file name that goes well beyond the sixty-four characters of Joliet.txt", pattern(5, 5));
    fs::path deep = src / "deep";
    for (int i = 1; i <= 10; ++i) deep /= "level" + std::to_string(i);
    write_file(deep / "leaf.txt", pattern(1234, 6));
    fs::create_directories(src / "empty folder");
    if (with_link) fs::create_symlink("docs/a.txt", src / "link");
}

void make_plain_tree(const fs::path& src)
{
    write_file(src / "README.TXT", "hello\n");
    write_file(src / "DOCS" / "A.TXT", pattern(3000, 1));
    write_file(src / "DOCS" / "EMPTY.DAT", "");
    write_file(src / "DOCS" / "SUB" / "B.BIN", pattern(70000, 2));
}

enum class Oracle { bsdtar, sevenzip };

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
        for (auto at = command.find(key); at != std::string::npos; at = command.find(key, at + value.size()))
            command.replace(at, key.size(), value);
    }
    return command;
}

class OracleImages : public ::testing::TestWithParam<Case> {};

TEST_P(OracleImages, ListsAndReadsLikeTheOracles)
{
    const Case& c = GetParam();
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
    EXPECT_EQ(lib->has_joliet(), c.has_joliet);
    EXPECT_EQ(lib->has_rock_ridge(), c.has_rr);
    EXPECT_FALSE(lib->has_udf());

    for (const auto& [tree, oracle] : c.checks) {
        SCOPED_TRACE(tree == Tree::iso ? "iso tree" : tree == Tree::joliet ? "joliet tree" : "rock ridge tree");
        const Listing ours = walk_image(*lib, tree, tmp.path());
        const Listing theirs =
            oracle == Oracle::bsdtar ? extract_with_bsdtar(image, tmp.path()) : extract_with_7z(image, tmp.path());
        EXPECT_EQ(difference(theirs, ours), "");
    }
}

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

}  // namespace
