// Our reader on UDF volumes made by other tools, compared with the tools'
// sources and with what 7-Zip extracts from the same images.
#include "udf_test_support.h"

#include "image_file.h"

#include "isolib/isolib.h"

#include <gtest/gtest.h>

#include <random>

using namespace udf_test;
using isolib::ImageFile;
using isolib::udf::UdfTree;

namespace {

// Opens UDF volumes with UdfTree and compares what it lists and extracts with a known source. The
// images come from genisoimage, from mkudffs and, for the error messages, from the test support's
// own bridge writer. Each test makes an image in the temporary folder, wraps it in an ImageFile
// and passes that to UdfTree::open, which yields null when the image has no UDF tree. That is why
// the pointer is asserted before use. Tests that need an outside tool skip themselves when it is
// missing.
class UdfReader : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(UdfReader, GenisoimageBridgeListsAndExtractsLikeSevenZip)
{
    for (const char* tool : {"genisoimage", "7z"})
        if (!have_tool(tool)) GTEST_SKIP() << tool << " is not installed";
    const fs::path source = dir / "source";
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 generator(7);
    // 3 MiB and 17 bytes, so the file ends inside a block and a reader that rounds the length up
    // to whole blocks is noticed.
    std::string big(3 * 1024 * 1024 + 17, '\0');
    for (char& c : big) c = char(generator());
    write_file(source / "big.bin", big);
    write_file(source / "empty", "");
    write_file(source / "a" / "b" / "c" / "deep.txt", "deep");
    write_file(source / "name with spaces.txt", "spaces");
    write_file(source / "Gr\xC3\xBC\xC3\x9F" "e.txt", "latin");
    fs::create_directories(source / "empty folder");
    // Eighty entries make the folder's own data outgrow one 2048-byte block, since an entry takes
    // at least 38 bytes before its name. The sizes run from 0 to 79, so a name paired with the
    // wrong entry shows up as a wrong size.
    for (int i = 0; i < 80; ++i) write_file(source / "many" / ("entry_" + std::to_string(i) + ".dat"), std::string(i, 'x'));

    const fs::path image = dir / "geniso.iso";
    // The input charset is given explicitly so that the UTF-8 file names are read the same way
    // whatever locale the test runs in.
    const CommandResult made =
        run("genisoimage -quiet -udf -J -R -input-charset utf-8 -o " + quote(image) + " " + quote(source));
    ASSERT_EQ(made.exit_code, 0) << made.err;
    ASSERT_EQ(run("7z x -y -tudf -o" + quote(dir / "by7z") + " " + quote(image)).exit_code, 0);

    ImageFile file(image.string());
    const auto reader = UdfTree::open(file);
    ASSERT_TRUE(reader);
    // These two comparisons cover paths and sizes, against the source and against 7-Zip's result;
    // the contents are compared after extract_all.
    EXPECT_EQ(udf_tree(*reader), local_tree(source));
    EXPECT_EQ(udf_tree(*reader), local_tree(dir / "by7z"));
    extract_all(*reader, dir / "ours");
    std::string difference;
    EXPECT_TRUE(same_trees(dir / "by7z", dir / "ours", &difference)) << difference;

    const auto children = reader->list_children("/a");
    ASSERT_FALSE(children.empty());
    EXPECT_TRUE(children.front()->is_dotdot());
}

// Empty volumes of every revision mkudffs writes, with each kind of
// allocation descriptor, both kinds of file entry and each kind of partition,
// in blocks of 2048 bytes and in the other sizes of hard disk images.
TEST_F(UdfReader, MkudffsVolumesOfEveryRevisionAndBlockSizeOpenEmpty)
{
    if (!have_tool("mkudffs")) GTEST_SKIP() << "mkudffs is not installed";
    // Pairs of block size and mkudffs options: twelve with 2048-byte blocks, then three option
    // sets for each of three other sizes, 21 in all.
    std::vector<std::pair<int, std::string>> cases;
    for (const std::string options : {
             "--udfrev=0x0102",          "--udfrev=0x0150",          "--udfrev=0x0200",
             "--udfrev=0x0201",          "--udfrev=0x0201 --ad=short", "--udfrev=0x0201 --ad=long",
             "--udfrev=0x0201 --noefe",  "--media-type=dvdrw --udfrev=0x0201",  // sparable partition
             // discs written in sessions: a virtual allocation table, in its older and newer forms
             "--media-type=cdr --udfrev=0x0150", "--media-type=cdr --udfrev=0x0201",
             "--media-type=bdr --udfrev=0x0250", "--media-type=bdr --udfrev=0x0260"})
        cases.emplace_back(2048, options);
    for (const int block_size : {512, 1024, 4096})
        for (const std::string options : {"--media-type=hd --udfrev=0x0102", "--media-type=hd --udfrev=0x0201",
                                          "--media-type=hd --udfrev=0x0201 --ad=short --noefe"})
            cases.emplace_back(block_size, options);
    for (const auto& [block_size, options] : cases) {
        // Adds the block size and options to a failure message, which would otherwise not tell
        // which round of the loop failed.
        SCOPED_TRACE(std::to_string(block_size) + " " + options);
        const fs::path image = dir / "mk.img";
        // The name is reused, and truncate keeps the content of a file that already has the right
        // size. Without the removal, structures of the previous volume could remain and be found
        // in place of the new ones.
        fs::remove(image);
        ASSERT_EQ(run("truncate -s 16M " + quote(image)).exit_code, 0);
        const CommandResult made = run("mkudffs -b " + std::to_string(block_size) + " " + options + " " + quote(image));
        ASSERT_EQ(made.exit_code, 0) << made.err;

        ImageFile file(image.string());
        // The reader is not told the block size, so it has to work it out from the volume itself.
        const auto reader = UdfTree::open(file);
        ASSERT_TRUE(reader);
        const auto children = reader->list_children("/");
        // An empty root still lists one entry, the one for the parent.
        ASSERT_EQ(children.size(), 1u);
        EXPECT_TRUE(children.front()->is_dotdot());
        EXPECT_TRUE(reader->get_record("/")->is_dir());
        // An unknown path is reported by an exception, not by a null record.
        EXPECT_THROW(reader->get_record("/missing"), isolib::ImageLibraryInvalidInput);
    }
}

// The image carries a Joliet tree but no UDF. That is an ordinary case for open, which answers
// with null and does not throw.
TEST_F(UdfReader, ImagesWithoutUdfHaveNoTree)
{
    if (!have_tool("genisoimage")) GTEST_SKIP() << "genisoimage is not installed";
    write_file(dir / "src" / "x.txt", "x");
    const fs::path image = dir / "plain.iso";
    ASSERT_EQ(run("genisoimage -quiet -J -o " + quote(image) + " " + quote(dir / "src")).exit_code, 0);
    ImageFile file(image.string());
    EXPECT_EQ(UdfTree::open(file), nullptr);
}

TEST_F(UdfReader, FileReadingErrorsNameTheirCause)
{
    write_file(dir / "src" / "f.txt", "data");
    fs::create_directories(dir / "src" / "folder");
    BridgeTree tree = tree_of_folder(dir / "src");
    const fs::path image = dir / "b.iso";
    write_bridge_image(tree, image);
    ImageFile file(image.string());
    const auto reader = UdfTree::open(file);
    ASSERT_TRUE(reader);

    // Turns the outcome into text so that each case is a single comparison. A copy that succeeds
    // gives "no error", which matches none of the expectations; an exception of another type
    // passes through and fails the test.
    auto message = [&](const std::string& path) -> std::string {
        try {
            reader->copy_file(path, -1, {});
        } catch (const isolib::ImageLibraryInvalidInput& error) {
            return error.what();
        }
        return "no error";
    };
    EXPECT_EQ(message("/folder"), "Can only write out a file");
    EXPECT_EQ(message("/"), "Can only write out a file");
    // Just the path is looked for, so the rest of the message may be reworded freely.
    EXPECT_NE(message("/nothing").find("/nothing"), std::string::npos);
}

}  // namespace
