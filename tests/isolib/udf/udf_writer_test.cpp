// The UDF tree of a bridge image as BridgeWriter writes it, checked by the
// oracles (udfinfo, 7-Zip) and by our own reader.
#include "udf_test_support.h"

#include "image_file.h"
#include "udf/file_entry.h"
#include "udf/volume.h"

#include "isolib/isolib.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <random>
#include <unistd.h>

using namespace udf_test;
using isolib::ImageFile;
using isolib::udf::UdfTree;

namespace {

// The standard fixes the sequence of mt19937, so a seed gives the same bytes on each run and a
// failure can be repeated.
std::string random_bytes(std::size_t n, unsigned seed)
{
    std::mt19937 generator(seed);
    std::string bytes(n, '\0');
    for (char& c : bytes) c = char(generator());
    return bytes;
}

// Finds the value of a "key=value" line. The newline in the needle ties the key to the start of a
// line, so "label" does not match a longer key that ends in it; a missing key gives an empty
// string.
std::string udfinfo_value(const std::string& report, const std::string& key)
{
    const std::string needle = "\n" + key + "=";
    const std::size_t at = ("\n" + report).find(needle);
    if (at == std::string::npos) return {};
    // The search ran in a copy with one more character in front, hence the -1. For "label=X" the
    // match is at 0 and the needle has 7 characters, so the value starts at 6.
    const std::size_t start = at + needle.size() - 1;
    // On a last line without a newline, find returns npos and substr stops at the end of the
    // report.
    return report.substr(start, report.find('\n', start) - start);
}

// The source tree: names in 8 and 16 bits, empty files and folders, sizes
// around block boundaries, and a folder whose identifiers fill several blocks.
void make_sources(const fs::path& root)
{
    write_file(root / "hello.txt", "hello, world");
    write_file(root / "empty.bin", "");
    write_file(root / "dir" / "data.bin", random_bytes(5000, 1));
    fs::create_directories(root / "dir" / "sub" / "empty folder");
    // The literal is split because the hex escape would otherwise take the following "e" as
    // another digit.
    write_file(root / "Gr\xC3\xBC\xC3\x9F" "e.txt", "latin");
    write_file(root / "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt", "wide");
    // This character lies beyond 16 bits and needs a surrogate pair in UTF-16.
    write_file(root / "smile \xF0\x9F\x98\x80", "astral");
    write_file(root / "block" / "exact.bin", random_bytes(2048, 2));
    write_file(root / "block" / "over.bin", random_bytes(2049, 3));
    for (int i = 0; i < 150; ++i)
        write_file(root / "many" / ("file with a fairly long name number " + std::to_string(i)), std::to_string(i));
}

// Tests that need the outside tools use this fixture and are skipped without them. The name and
// layout tests below need no tools, and they have suite names of their own because googletest does
// not allow TEST and TEST_F in one suite.
class UdfWriter : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"udfinfo", "7z"})
            if (!have_tool(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    TempDir dir;
};

TEST_F(UdfWriter, BridgeTreeIsAcceptedByTheOraclesAndReadsBackByteIdentical)
{
    const fs::path source = dir / "source";
    make_sources(source);
    BridgeTree tree = tree_of_folder(source);
    const fs::path image = dir / "bridge.iso";
    write_bridge_image(tree, image, "VARDEX_TEST");

    const CommandResult info = run("udfinfo " + quote(image));
    EXPECT_EQ(info.exit_code, 0);
    // Anything on standard error fails the test, even when the exit code is 0.
    EXPECT_EQ(info.err, "") << "udfinfo complains";
    EXPECT_EQ(udfinfo_value(info.out, "udfwriterev"), "2.60");
    EXPECT_EQ(udfinfo_value(info.out, "integrity"), "closed");
    EXPECT_EQ(udfinfo_value(info.out, "label"), "VARDEX_TEST");
    // Eight single files and the 150 in "many".
    EXPECT_EQ(udfinfo_value(info.out, "numfiles"), "158");
    // The root counts too, beside "dir", "sub", "empty folder", "block" and "many".
    EXPECT_EQ(udfinfo_value(info.out, "numdirs"), "6");

    // The type is forced to UDF, because the ISO 9660 side of this image shows an empty root.
    const CommandResult list = run("7z l -slt -tudf " + quote(image));
    EXPECT_EQ(list.exit_code, 0) << list.out << list.err;
    EXPECT_NE(list.out.find("Version = 2.60"), std::string::npos);
    const CommandResult extract = run("7z x -y -tudf -o" + quote(dir / "by7z") + " " + quote(image));
    ASSERT_EQ(extract.exit_code, 0) << extract.out << extract.err;
    std::string difference;
    EXPECT_TRUE(same_trees(source, dir / "by7z", &difference)) << difference;

    ImageFile file(image.string());
    const auto reader = UdfTree::open(file);
    ASSERT_TRUE(reader);
    // Comparing with the source folder directly, not with what 7z extracted, keeps the check of
    // our reader apart from that of the tool.
    EXPECT_EQ(udf_tree(*reader), local_tree(source));
    extract_all(*reader, dir / "ours");
    EXPECT_TRUE(same_trees(source, dir / "ours", &difference)) << difference;

    EXPECT_EQ(reader->get_record("/Gr\xC3\xBC\xC3\x9F" "e.txt")->file_ident()->encoding(), "latin-1");
    // The identifier comes back in its recorded encoding, one byte for each character here, and
    // not as UTF-8. The map comparison above passes because decoded_name converts it.
    EXPECT_EQ(reader->get_record("/Gr\xC3\xBC\xC3\x9F" "e.txt")->file_identifier(), "Gr\xFC\xDF" "e.txt");
    EXPECT_EQ(reader->get_record("/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt")->file_ident()->encoding(), "utf-16_be");
}

TEST_F(UdfWriter, EmptyTreeIsAValidVolume)
{
    BridgeTree tree;
    tree.entries.emplace_back().is_dir = true;
    const fs::path image = dir / "empty.iso";
    write_bridge_image(tree, image, "");

    const CommandResult info = run("udfinfo " + quote(image));
    EXPECT_EQ(info.exit_code, 0);
    EXPECT_EQ(info.err, "");
    EXPECT_EQ(run("7z l -tudf " + quote(image)).exit_code, 0);

    ImageFile file(image.string());
    const auto reader = UdfTree::open(file);
    ASSERT_TRUE(reader);
    const auto children = reader->list_children("/");
    // The root of an empty volume still lists its parent entry, the one that walk skips.
    ASSERT_EQ(children.size(), 1u);
    EXPECT_TRUE(children.front()->is_dotdot());
    EXPECT_TRUE(reader->get_record("/")->is_dir());
}

// Large files as one file entry: extents of at most 0x3FFFF800 bytes, and past
// what one entry holds, allocation extents. The data is left as holes of a
// sparse image, with marks written where extents meet.
TEST_F(UdfWriter, LargeFilesAreOneEntryWithBoundedExtents)
{
    // This is 2^30 - 2048, or 524287 blocks: the largest whole number of blocks whose byte count
    // fits the 30 bits that UDF has for an extent's length.
    constexpr std::uint64_t kExtent = 0x3FFFF800;
    struct Case {
        std::uint64_t length;
        std::size_t extents;
    };
    // 5 GiB is five full extents and 10240 bytes more, hence 6. In the last two cases the final
    // extent holds just 1 and 7 bytes.
    const Case cases[] = {
        {5ULL << 30, 6},               // over 4 GiB
        {kExtent * 114, 114},          // fills the entry exactly
        {kExtent * 114 + 1, 115},      // one allocation extent
        {kExtent * 250 + 7, 251},      // a chain of two
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        BridgeTree tree;
        tree.entries.emplace_back().is_dir = true;
        isolib::udf::WriteEntry& big = tree.add(tree.root(), "big.bin", false, c.length);
        // This file is placed behind the large one, so reading it back at the end shows that the
        // sectors of the large file were counted right.
        tree.add(tree.root(), "after.txt", false, 5, dir / "after.txt");
        write_file(dir / "after.txt", "after");
        const fs::path image = dir / "big.iso";
        write_bridge_image(tree, image);

        const CommandResult info = run("udfinfo " + quote(image));
        EXPECT_EQ(info.exit_code, 0);
        EXPECT_EQ(info.err, "");

        ImageFile file(image.string());
        isolib::udf::LogicalVolume volume(file);
        const auto reader = UdfTree::open(file);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->get_record("/big.bin")->data_length(), c.length);

        // Follow the file's entry: consecutive extents over exactly its data.
        std::uint64_t total = 0;
        // Extents count blocks from the start of the partition, which write_bridge_image puts at
        // kFirstFreeSector, while data_sector counts from the start of the image.
        std::uint64_t next_block = big.data_sector - isolib::udf::BridgeWriter::kFirstFreeSector;
        const auto entry = [&] {
            // Found by its length among the first entries of the metadata partition.
            for (std::uint32_t block = 0; block < 64; ++block) {
                try {
                    // Partition reference 1 is the metadata partition; the file data checked below
                    // is in 0. A block that cannot be read as a file entry throws and is passed
                    // over.
                    auto candidate = isolib::udf::read_file_entry(volume, {block, 1});
                    if (candidate.is_regular() && candidate.information_length == c.length) return candidate;
                } catch (const isolib::ImageLibraryError&) {
                }
            }
            throw std::runtime_error("no entry");
        }();
        // The count takes in the extents recorded in allocation extents, so it also shows that the
        // chain was followed to its end.
        ASSERT_EQ(entry.extents().size(), c.extents);
        for (const auto& extent : entry.extents()) {
            EXPECT_LE(extent.bytes, kExtent);
            EXPECT_EQ(extent.where.partition, 0);
            EXPECT_EQ(extent.where.block, next_block);
            // The division is exact for full extents; a shorter one can only come last, where the
            // next block no longer matters.
            next_block += extent.bytes / 2048;
            total += extent.bytes;
        }
        EXPECT_EQ(total, c.length);

        TempDir out;
        const int fd = ::open((out / "after").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        reader->copy_file("/after.txt", fd, {});
        ::close(fd);
        EXPECT_EQ(read_file(out / "after"), "after");
        fs::remove(image);
    }
}

TEST(UdfWriterNames, UnrecordableNamesAreRefused)
{
    // The name with a zero byte needs its length of 8 given, or the string would end at "nul". The
    // 255 letters are one too many: an identifier has at most 255 bytes, and its first tells the
    // character width.
    const std::string cases[] = {"", "a/b", std::string("nul\0byte", 8), "bad \xFF", std::string(255, 'x')};
    for (const std::string& name : cases) {
        SCOPED_TRACE(name);
        BridgeTree tree;
        tree.entries.emplace_back().is_dir = true;
        tree.add(tree.root(), name, false);
        EXPECT_THROW(isolib::udf::BridgeWriter(tree.root(), {}), isolib::ImageLibraryInvalidInput);
    }
    BridgeTree twice;
    twice.entries.emplace_back().is_dir = true;
    twice.add(twice.root(), "same", false);
    // A file and a folder may not share a name either.
    twice.add(twice.root(), "same", true);
    EXPECT_THROW(isolib::udf::BridgeWriter(twice.root(), {}), isolib::ImageLibraryInvalidInput);
}

TEST(UdfWriterNames, TheFirstUnrecordableNameInFolderOrderIsReported)
{
    struct Case {
        std::vector<std::string> names;
        std::string error;
    };
    // A repeated name counts where it occurs the second time. In the first case "a" comes back
    // before the empty name is reached; in the second the empty name comes before "y" does; in the
    // third "b" comes back before "c", though "c" was seen first.
    const Case cases[] = {
        {{"b", "a", "c", "a", ""}, "The UDF name a is used twice in one folder"},
        {{"x", "y", "", "y", "x"}, "A UDF name may not be empty or hold \"/\": "},
        {{"c", "b", "a", "b", "c"}, "The UDF name b is used twice in one folder"},
    };
    for (const Case& c : cases) {
        BridgeTree tree;
        tree.entries.emplace_back().is_dir = true;
        for (const std::string& name : c.names) tree.add(tree.root(), name, false);
        try {
            isolib::udf::BridgeWriter writer(tree.root(), {});
            // Reached when the constructor does not throw; the loop still goes on to the other
            // cases.
            ADD_FAILURE() << "accepted " << c.error;
        } catch (const isolib::ImageLibraryInvalidInput& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
}

TEST(UdfWriterLayout, DataOutsideThePartitionIsRefused)
{
    BridgeTree tree;
    tree.entries.emplace_back().is_dir = true;
    tree.add(tree.root(), "f", false, 4096).data_sector = 10;  // below the partition
    // The constructor accepts this tree, since data sectors may still change until emit, where the
    // position is checked against the placement.
    const isolib::udf::BridgeWriter writer(tree.root(), {});
    isolib::udf::BridgeWriter::Placement placement{18, 257, 257, 257 + writer.metadata_sectors() + 10};
    EXPECT_THROW(writer.emit(placement, [](std::uint32_t, const std::uint8_t*, std::size_t) {}),
                 isolib::ImageLibraryInternalError);
}

}  // namespace
