// The UDF tree end to end through the library's public interface: images
// written with UDF "2.60" beside the ISO 9660, Joliet and Rock Ridge trees,
// checked by udfinfo and 7-Zip and read back through udf_path.
#include "udf_test_support.h"

#include "udf/osta_name.h"

#include "isolib/isolib.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <memory>
#include <unistd.h>

using namespace udf_test;
using isolib::Tree;

namespace {

// Writes folders of real files into images through the library, then checks the UDF tree from two
// sides: outside tools inspect the finished image, and the library reopens it and extracts the
// files again. write_image sets the options, hands the folder to add_tree, then writes and closes;
// extract_udf walks the other way, from the image back to a folder. Comparing that folder with the
// source closes the circle, so an error in either direction shows up. The tests share no state
// beyond the fixture's type, and they are skipped when a tool is missing.
std::unique_ptr<isolib::ImageLibrary> new_library() { return std::unique_ptr<isolib::ImageLibrary>(isolib_create()); }

// Adds every entry below src the way the editor's save does, with made-up
// ISO 9660 names and the real names in the other trees.
void add_tree(isolib::ImageLibrary& lib, const fs::path& src)
{
    int counter = 0;
    // Maps a source folder's relative path to its made-up ISO path. The seed entry lets top-level
    // items find the root: a folder "a" holding "x.txt" becomes /D1 and /D1/F2.DAT.
    std::map<std::string, std::string> iso_of{{"", ""}};
    // The order matters: a child looks up its parent in iso_of, and operator[] would quietly
    // create an empty path for a parent not yet seen, putting the child in the root.
    for (const auto& [path, size] : local_tree(src)) {  // a folder sorts before its contents
        const fs::path rel = fs::path(path).relative_path();
        const std::string parent = rel.parent_path().string();
        // A negative size marks a folder in what local_tree returns, so an empty file, with size
        // 0, is still added as a file.
        const bool dir = size < 0;
        // One counter runs through the whole tree, so ISO names stay unique and short however
        // long, alike or non-ASCII the real names are.
        const std::string iso = iso_of[parent] + "/" + (dir ? "D" : "F") + std::to_string(++counter) + (dir ? "" : ".DAT");
        iso_of[rel.string()] = iso;
        isolib::AddOptions names;
        names.iso_path = iso;
        names.joliet_path = path;
        names.rr_name = rel.filename().string();
        names.udf_path = path;
        if (dir)
            lib.add_directory(names);
        else
            lib.add_file((src / rel).string(), names);
    }
}

// The section size is a parameter so that a small file can be made to span several ISO sections,
// which by default would take a very large one.
void write_image(const fs::path& src, const fs::path& image, std::uint64_t section_size = isolib::kDefaultSectionSize)
{
    auto lib = new_library();
    isolib::NewOptions options;
    options.interchange_level = 4;
    options.rock_ridge = "1.09";
    options.joliet = 3;
    options.udf = "2.60";
    lib->new_image(options);
    lib->set_section_size(section_size);
    lib->pvd().volume_identifier = "VARDEX_UDF";
    add_tree(*lib, src);
    lib->write(image.string());
    lib->close();
}

// The identifier comes back as recorded bytes, UTF-16 or eight bits wide. It has to become UTF-8
// before it can serve both as a local file name and as part of the next udf_path.
std::string name_of(const isolib::DirectoryRecord& record)
{
    isolib::udf::CompressedName name;
    name.wide = record.file_ident()->encoding() == "utf-16_be";
    name.chars = record.file_identifier();
    return isolib::udf::to_utf8(name);
}

// Lists and extracts the UDF tree through the library, as the editor does.
void extract_udf(isolib::ImageLibrary& lib, const std::string& folder, const fs::path& target)
{
    // Created before anything is listed, so that an empty folder also appears in the result and
    // the tree comparison can find it.
    fs::create_directories(target);
    for (const auto& record : lib.list_children(isolib::udf_path(folder))) {
        if (record->is_dot() || record->is_dotdot()) continue;
        const std::string name = name_of(*record);
        // The root already ends in a slash, so it is dropped first: "/" and "a" give "/a", then
        // "/a" and "b" give "/a/b", never "//a".
        const std::string path = (folder == "/" ? "" : folder) + "/" + name;
        if (record->is_dir())
            extract_udf(lib, path, target / name);
        else
            lib.get_file_from_iso(isolib::udf_path(path), (target / name).string());
    }
}

// Returns an empty string when nothing is wrong. Problems are gathered instead of stopping at the
// first, so a failed comparison with "" prints them together; text on the error stream counts even
// if the exit code is 0.
std::string udfinfo_problems(const fs::path& image)
{
    const CommandResult info = run("udfinfo " + quote(image));
    std::string problems = info.err;
    if (info.exit_code != 0) problems += " exit " + std::to_string(info.exit_code);
    // The newlines on both sides make this match a whole line, not the tail of another key or the
    // start of a longer value.
    if (info.out.find("\nudfwriterev=2.60\n") == std::string::npos) problems += " not written as 2.60";
    if (info.out.find("\nintegrity=closed\n") == std::string::npos) problems += " not closed";
    return problems;
}

class UdfLibrary : public ::testing::Test {
protected:
    // A skip raised in SetUp keeps the test body from running, so the tests can call these tools
    // without checking for them again.
    void SetUp() override
    {
        for (const char* tool : {"udfinfo", "7z", "cmp"})
            if (!have_tool(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    // GoogleTest builds a new fixture object for each test, which is why the tests can reuse names
    // such as "src".
    TempDir dir;
};

TEST_F(UdfLibrary, BridgeImageCarriesTheUdfTreeByteIdentical)
{
    const fs::path src = dir / "src";
    write_file(src / "readme.txt", "hello\n");
    write_file(src / "empty.dat", "");
    // The Cyrillic letters do not fit in eight bits while the accented Latin ones do, so this path
    // needs both ways of recording a name.
    write_file(src / "Fotos \xd0\xa4\xd0\xbe\xd1\x82\xd0\xbe" / "\xc3\xa9t\xc3\xa9.bin", std::string(70000, 'e'));
    // The literal is split before "e" because a hex escape would otherwise take that letter as one
    // more digit.
    write_file(src / "Gr\xC3\xBC\xC3\x9F" "e" / "a" / "b" / "deep.txt", "deep");
    fs::create_directories(src / "empty folder");
    // 6149 bytes: with sections of 4096 bytes the ISO tree needs two, of 4096 and 2053 bytes, and
    // the last block holds just 5 bytes.
    std::string bytes(3 * 2048 + 5, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 31 + 7);
    write_file(src / "sections.bin", bytes);
    const fs::path image = dir / "bridge.iso";
    write_image(src, image, 2 * 2048);  // small sections: the ISO tree chains them, UDF needs one entry

    EXPECT_EQ(udfinfo_problems(image), "");
    const CommandResult extract = run("7z x -y -tudf -o" + quote(dir / "by7z") + " " + quote(image));
    ASSERT_EQ(extract.exit_code, 0) << extract.out << extract.err;
    std::string difference;
    EXPECT_TRUE(same_trees(src, dir / "by7z", &difference)) << difference;

    auto lib = new_library();
    lib->open(image.string());
    ASSERT_TRUE(lib->has_udf());
    extract_udf(*lib, "/", dir / "ours");
    EXPECT_TRUE(same_trees(src, dir / "ours", &difference)) << difference;
    const auto children = lib->list_children(isolib::udf_path("/"));
    ASSERT_FALSE(children.empty());
    // The parent entry comes first even in the root, which has no folder above it; extract_udf has
    // to step over it.
    EXPECT_TRUE(children.front()->is_dotdot());
}

TEST_F(UdfLibrary, EmptyFilesAndImagesWithoutUdfAnswerAsDocumented)
{
    const fs::path src = dir / "src";
    write_file(src / "empty.dat", "");
    write_image(src, dir / "udf.iso");
    // Without file data behind them the UDF structures still end where the image does.
    const CommandResult test = run("7z t -tudf " + quote(dir / "udf.iso"));
    EXPECT_EQ(test.exit_code, 0) << test.out;
    EXPECT_EQ(test.out.find("WARNINGS"), std::string::npos) << test.out;

    auto lib = new_library();
    lib->open((dir / "udf.iso").string());
    const fs::path out = dir / "out";
    // The old content must disappear: without it, an extraction that did nothing could not be told
    // from one that wrote an empty file.
    write_file(out, "old");
    lib->get_file_from_iso(isolib::udf_path("/empty.dat"), out.string());
    EXPECT_EQ(read_file(out), "");
    lib->close();

    auto plain = new_library();
    plain->new_image({});
    plain->add_directory({"/D", {}, {}, {}});
    plain->write((dir / "plain.iso").string());
    plain->close();
    plain->open((dir / "plain.iso").string());
    EXPECT_FALSE(plain->has_udf());
    // Caught by hand because the message is checked too. ADD_FAILURE covers the case where nothing
    // is thrown, and an exception of another type leaves the test and fails it.
    try {
        plain->get_file_from_iso(isolib::udf_path("/D"), (dir / "x").string());
        ADD_FAILURE() << "no error";
    } catch (const isolib::ImageLibraryInvalidInput& error) {
        EXPECT_STREQ(error.what(), "Cannot fetch a udf_path from a non-UDF ISO");
    }
}

// A file over 4 GiB from a sparse source: one UDF entry, several ISO sections.
TEST_F(UdfLibrary, FileOver4GiBTravelsThroughTheUdfTree)
{
    // 4294979641 bytes, which does not fit in 32 bits: a length cut to 32 bits would come out as
    // 12345.
    constexpr std::uint64_t kSize = (4ULL << 30) + 12345;
    // Room for two full copies, the image and the extracted file, plus 1 GiB to spare. The sparse
    // source itself takes up hardly any space.
    if (fs::space(dir.path()).available < 2 * kSize + (1ULL << 30))
        GTEST_SKIP() << "not enough free disk space for a file over 4 GiB";
    const fs::path src = dir / "src";
    fs::create_directories(src);
    const fs::path big = src / "big.bin";
    {
        const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // Sets the length without writing data; the holes read back as zeros.
        ASSERT_EQ(::ftruncate(fd, off_t(kSize)), 0);
        // Marks where UDF extents, ISO sections and the 4 GiB line meet.
        for (const std::uint64_t at : std::initializer_list<std::uint64_t>{0ULL, 0x3FFFF7FFULL, 0x3FFFF800ULL, (1ULL << 30), (4ULL << 30) - 1,
                                       (4ULL << 30), kSize - 1}) {
            // The mark lies between 1 and 251, so it stands out from the zeros around it.
            // Neighbours differ as well: the last byte below 4 GiB gets 123 and the first one
            // above gets 124.
            const char mark = char(at % 251 + 1);
            ASSERT_EQ(::pwrite(fd, &mark, 1, off_t(at)), 1);
        }
        ::close(fd);
    }
    write_file(src / "after.txt", "after the big one");
    const fs::path image = dir / "big.iso";
    // With sections of 1 GiB the file needs five in the ISO tree, four full ones and one of 12345
    // bytes.
    write_image(src, image, 1ULL << 30);

    EXPECT_EQ(udfinfo_problems(image), "");
    const CommandResult list = run("7z l -tudf " + quote(image));
    EXPECT_EQ(list.exit_code, 0);
    EXPECT_NE(list.out.find(std::to_string(kSize)), std::string::npos) << list.out;

    {
        auto lib = new_library();
        lib->open(image.string());
        EXPECT_EQ(lib->get_record(isolib::udf_path("/big.bin"))->data_length(), kSize);
        lib->get_file_from_iso(isolib::udf_path("/big.bin"), (dir / "ours.bin").string());
        lib->get_file_from_iso(isolib::udf_path("/after.txt"), (dir / "after.txt").string());
    }
    // cmp reads the files piece by piece, whereas read_file would bring more than 4 GiB into
    // memory for each of them.
    EXPECT_EQ(run("cmp " + quote(big) + " " + quote(dir / "ours.bin")).exit_code, 0);
    EXPECT_EQ(read_file(dir / "after.txt"), "after the big one");
}

}  // namespace
