// UDF volumes changed by hand: the forms of file data other writers use, and
// damaged or hostile volumes, each of which gives a clear error (or reads
// what is still sound), never a crash or a hang.
#include "udf_test_support.h"

#include "bytes.h"
#include "image_file.h"
#include "udf/structures.h"

#include "isolib/isolib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using namespace udf_test;
using isolib::ImageFile;
using isolib::udf::TagId;
using isolib::udf::UdfTree;
namespace bytes = isolib::bytes;

namespace {

using Block = std::vector<std::uint8_t>;

// The cast to off_t comes before the multiplication so that high sector numbers do not overflow 32
// bits. A failed read fails the test but still returns a block of zeros.
Block read_sector(const fs::path& image, std::uint32_t sector)
{
    Block block(2048);
    const int fd = ::open(image.c_str(), O_RDONLY);
    EXPECT_EQ(::pread(fd, block.data(), block.size(), off_t(sector) * 2048), 2048);
    ::close(fd);
    return block;
}

void write_sector(const fs::path& image, std::uint32_t sector, const Block& block)
{
    const int fd = ::open(image.c_str(), O_WRONLY);
    EXPECT_EQ(::pwrite(fd, block.data(), block.size(), off_t(sector) * 2048), 2048);
    ::close(fd);
}

// Changes a descriptor and seals its tag again, so that only the change is wrong.
void patch(const fs::path& image, std::uint32_t sector, const std::function<void(std::uint8_t*)>& change)
{
    Block block = read_sector(image, sector);
    // The id, location and CRC length are taken before the change and sealed in again, so a change
    // belongs in the bytes behind the 16-byte tag. A sector without a valid tag is left unwritten.
    const auto tag = isolib::udf::read_tag(block.data(), block.size());
    ASSERT_TRUE(tag) << "no descriptor at sector " << sector;
    change(block.data());
    isolib::udf::seal_tag(block.data(), TagId(tag->id), tag->location, 16 + tag->crc_length);
    write_sector(image, sector, block);
}

// The sector of the first descriptor that satisfies `match`.
std::uint32_t find_sector(const fs::path& image, const std::function<bool(const isolib::udf::Tag&, const std::uint8_t*)>& match)
{
    const auto sectors = std::uint32_t(fs::file_size(image) / 2048);
    // Only a tag at the very start of a sector is seen; descriptors packed further in, as file
    // identifiers are, need identifier_offset.
    for (std::uint32_t sector = 18; sector < sectors; ++sector) {
        const Block block = read_sector(image, sector);
        const auto tag = isolib::udf::read_tag(block.data(), block.size());
        if (tag && match(*tag, block.data())) return sector;
    }
    ADD_FAILURE() << "descriptor not found";
    return 0;
}

bool is_entry_of_length(const isolib::udf::Tag& tag, const std::uint8_t* block, std::uint64_t length)
{
    return tag.id == std::uint16_t(TagId::extended_file_entry) && bytes::le64(block + 56) == length;
}

// A walk over everything, as the image handler would do it; files over a
// mebibyte are not read (a damaged length is no error in itself).
void read_everything(UdfTree& tree, const std::string& folder, int depth = 0)
{
    // Ends a recursion that the reader fails to stop itself; the assertion leaves this level only,
    // and marks the test as failed.
    ASSERT_LT(depth, 64);
    for (const auto& record : tree.list_children(folder)) {
        if (record->is_dotdot()) continue;
        const std::string path = (folder == "/" ? "" : folder) + "/" + record->file_identifier();
        if (record->is_dir()) {
            read_everything(tree, path, depth + 1);
        } else if (record->data_length() < (1u << 20)) {
            // The bytes go to /dev/null: what counts is whether the copy ends and how. The
            // descriptor is closed on the error path as well, since the random test comes here
            // again and again.
            const int fd = ::open("/dev/null", O_WRONLY);
            try {
                tree.copy_file(path, fd, {});
            } catch (const isolib::ImageLibraryError&) {
                ::close(fd);
                throw;
            }
            ::close(fd);
        }
    }
}

// Gives the text of a library error, or "no error". Other exceptions are not caught and fail the
// test, which is how a wrong exception type comes to light.
std::string error_of(const std::function<void()>& action)
{
    try {
        action();
    } catch (const isolib::ImageLibraryError& error) {
        return error.what();
    }
    return "no error";
}

// Where the identifier of an 8-bit name lies in a block of identifiers; 0 when it is not there.
std::size_t identifier_offset(const std::uint8_t* b, const std::string& name)
{
    // An identifier has 38 fixed bytes, then the name with one leading byte for its character
    // width, padded to a multiple of 4. For f.txt byte 19 holds 6, so the step is (38 + 6 + 3) / 4
    // * 4 = 44, and the name starts at byte 39. 257 is the tag of a file identifier; anything else
    // ends the scan. Offset 0 can stand for absent because a folder begins with the identifier of
    // its parent, which has no name.
    for (std::size_t offset = 0; offset + 38 <= 2048 && bytes::le16(b + offset) == 257;
         offset += (38 + b[offset + 19] + 3) / 4 * 4)
        if (b[offset + 19] == name.size() + 1 && std::string(reinterpret_cast<const char*>(b + offset + 39), name.size()) == name)
            return offset;
    return 0;
}

std::uint32_t identifier_sector(const fs::path& image, const std::string& name)
{
    return find_sector(image, [&](const auto& tag, const std::uint8_t* b) {
        return tag.id == std::uint16_t(TagId::file_identifier) && identifier_offset(b, name) != 0;
    });
}

// Where the data of a listed file begins in the image, read from its whole
// layout; and the same for every file of a folder that has data.
std::optional<std::uint64_t> start_of_layout(UdfTree& tree, const isolib::DirectoryRecord& file, const std::string& path)
{
    const isolib::DataLayout layout = tree.data_layout(file, path);
    // A first run that does not lie in the image, such as a hole, has no starting offset.
    if (layout.runs.empty() || layout.runs.front().kind != isolib::DataRun::Kind::image) return std::nullopt;
    return layout.runs.front().offset;
}
std::vector<std::uint64_t> starts_of_layouts(UdfTree& tree, const std::string& folder)
{
    std::vector<std::uint64_t> starts;
    for (const auto& r : tree.list_children(folder)) {
        if (r->is_dotdot() || r->is_dir() || r->is_symlink() || r->is_special() || r->data_length() == 0) continue;
        // The folder is joined to the name as it stands, so it has to end in a slash; the caller
        // here passes the root.
        if (const auto start = start_of_layout(tree, *r, folder + r->name())) starts.push_back(*start);
    }
    return starts;
}

// Where f.txt's data begins, and where the data of the root's files does, as
// the pairing of trees asks for them: what their layouts begin with, or the
// refusal that laying them out gives.
void expect_starts_as_laid_out(const fs::path& image)
{
    ImageFile file(image.string());
    const auto tree = UdfTree::open(file);
    const auto listed = tree->list_children("/");
    const auto f = std::find_if(listed.begin(), listed.end(), [](const auto& r) { return r->name() == "f.txt"; });
    ASSERT_NE(f, listed.end());
    std::optional<std::uint64_t> start, laid_out;
    // Both sides must refuse with the same text or both succeed. After a refusal both values are
    // still empty, so the comparison below holds as well.
    EXPECT_EQ(error_of([&] { start = tree->data_start(**f, "/f.txt"); }),
              error_of([&] { laid_out = start_of_layout(*tree, **f, "/f.txt"); }));
    EXPECT_EQ(start, laid_out);
    std::vector<std::uint64_t> starts, all_laid_out;
    EXPECT_EQ(error_of([&] { starts = tree->file_data_starts("/"); }),
              error_of([&] { all_laid_out = starts_of_layouts(*tree, "/"); }));
    EXPECT_EQ(starts, all_laid_out);
}

// Writes a small valid image for each test and keeps the sectors of two descriptors that tests
// start from. The error helpers open the image afresh, so a test can patch it and ask again
// without stale state from an earlier reader.
class UdfCrafted : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string data(5000, '\0');
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7);
        write_file(dir / "src" / "f.txt", data);
        write_file(dir / "src" / "folder" / "inner.txt", "inner");
        fs::create_directories(dir / "src" / "folder" / "sub");
        BridgeTree tree = tree_of_folder(dir / "src");
        write_bridge_image(tree, image);
        file_entry = find_sector(image, [](const auto& tag, const std::uint8_t* b) { return is_entry_of_length(tag, b, 5000); });
        file_set = find_sector(image, [](const auto& tag, const std::uint8_t*) { return tag.id == std::uint16_t(TagId::file_set); });
    }

    std::string open_error()
    {
        return error_of([&] {
            ImageFile file(image.string());
            UdfTree::open(file);
        });
    }
    // Copies one file into a throwaway folder. The output is closed whatever the copy throws, and
    // the exception goes on to error_of.
    std::string copy_error(const std::string& path)
    {
        return error_of([&] {
            ImageFile file(image.string());
            const auto tree = UdfTree::open(file);
            TempDir out;
            const int fd = ::open((out / "f").c_str(), O_WRONLY | O_CREAT, 0644);
            try {
                tree->copy_file(path, fd, {});
            } catch (...) {
                ::close(fd);
                throw;
            }
            ::close(fd);
        });
    }
    std::string list_error(const std::string& path)
    {
        return error_of([&] {
            ImageFile file(image.string());
            UdfTree::open(file)->list_children(path);
        });
    }

    // Declared before image, whose initial value is built from it.
    TempDir dir;
    fs::path image = dir / "good.iso";
    std::uint32_t file_entry = 0;  // sector of f.txt's entry
    std::uint32_t file_set = 0;    // sector of the file set descriptor: metadata block 0
};

TEST_F(UdfCrafted, DamagedFileDataIsRefusedWithAClearError)
{
    struct Case {
        const char* what;
        std::function<void(std::uint8_t*)> change;
        const char* expected;
    };
    // Bytes of the extended file entry that the cases change: 34 is the kind of allocation
    // descriptors, 56 the file length, 212 the total size of the descriptors and 216 the first of
    // them, a long one of 16 bytes with its length at 0, block at 4 and partition at 8. In the
    // first case the entry claims 5000 + 4096 = 9096 bytes while its extent still covers 5000.
    const Case cases[] = {
        {"length beyond the extents", [](std::uint8_t* b) { bytes::put_le64(b + 56, 5000 + 4096); },
         "allocation descriptors hold only 5000"},
        {"extent beyond the partition", [](std::uint8_t* b) { bytes::put_le32(b + 216 + 4, 0x7FFFFFF0); },
         "past the end of its partition"},
        {"extent in a partition that does not exist", [](std::uint8_t* b) { bytes::put_le16(b + 216 + 8, 9); },
         "partition reference 9"},
        {"unknown kind of descriptor", [](std::uint8_t* b) { bytes::put_le16(b + 34, 6); },
         "unknown kind of allocation descriptor"},
        {"descriptors larger than the entry", [](std::uint8_t* b) { bytes::put_le32(b + 212, 0xFFFFFFF0); },
         "larger than its block"},
        {"no descriptors at all", [](std::uint8_t* b) { bytes::put_le32(b + 212, 0); },
         "Cannot write out an entry without data"},
    };
    const Block good = read_sector(image, file_entry);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the good entry, so that one damage does not hide the next.
        write_sector(image, file_entry, good);
        patch(image, file_entry, c.change);
        EXPECT_NE(copy_error("/f.txt").find(c.expected), std::string::npos) << copy_error("/f.txt");
        EXPECT_EQ(list_error("/"), "no error");  // the folder still lists
        expect_starts_as_laid_out(image);
    }
}

// Entries that have no data to give are refused by the check that comes
// before the output file is made, with the text the copy itself would give.
TEST_F(UdfCrafted, EntriesWithoutDataAreRefusedBeforeTheCopy)
{
    const std::uint32_t identifiers = identifier_sector(image, "f.txt");
    const Block good_identifiers = read_sector(image, identifiers);
    const Block good_entry = read_sector(image, file_entry);
    struct Case {
        const char* what;
        std::function<void()> change;
        const char* expected;
    };
    // The first case turns the entry into a link through its file type, byte 27. The second leaves
    // the entry alone and empties the pointer to it: a length of 0 at byte 20 of the identifier
    // means that it leads nowhere.
    const Case cases[] = {
        {"a symbolic link", [&] { patch(image, file_entry, [](std::uint8_t* b) { b[27] = 12; }); },
         "Can only write out a file"},
        {"an identifier without an entry",
         [&] {
             Block block = good_identifiers;
             std::uint8_t* fid = block.data() + identifier_offset(block.data(), "f.txt");
             bytes::put_le32(fid + 20, 0);
             // patch seals only the descriptor at the start of a sector, and this one lies further
             // in, so it is sealed by hand over its padded length, 44 bytes for f.txt. Byte 12
             // holds the tag's location, which stays.
             isolib::udf::seal_tag(fid, TagId::file_identifier, bytes::le32(fid + 12), (38 + fid[19] + 3) / 4 * 4);
             write_sector(image, identifiers, block);
         },
         "Cannot get the contents of an empty UDF File Entry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_sector(image, identifiers, good_identifiers);
        write_sector(image, file_entry, good_entry);
        c.change();
        ImageFile file(image.string());
        const auto tree = UdfTree::open(file);
        EXPECT_EQ(error_of([&] { tree->check_file("/f.txt"); }), c.expected);
        EXPECT_EQ(copy_error("/f.txt"), c.expected);
    }
}

// The forms of file data other writers use, made by rewriting f.txt's entry:
// each reads back as the bytes it describes.
TEST_F(UdfCrafted, EveryFormOfFileDataReadsBack)
{
    const std::string original = read_file(dir / "src" / "f.txt");
    const Block good = read_sector(image, file_entry);
    const std::uint32_t data_block = bytes::le32(good.data() + 216 + 4);
    struct Case {
        const char* what;
        std::function<void(std::uint8_t*)> change;
        std::string expected;
    };
    // The kind in byte 34 decides how the bytes from 216 on are read: 2 for extended descriptors,
    // 3 for the data itself. The top two bits of an extent's length hold its type, so setting 0x40
    // in the fourth byte marks the extent as allocated but not recorded. In the last case the
    // extent grows to 6144 bytes, three whole blocks, while the file length of 5000 still decides
    // what is copied.
    const Case cases[] = {
        {"extended allocation descriptor",
         [&](std::uint8_t* b) {
             bytes::put_le16(b + 34, 2);
             bytes::put_le32(b + 212, 20);
             std::memset(b + 216, 0, 32);
             // An extended descriptor is 20 bytes long and states three lengths, for the extent,
             // the recorded bytes and the information; the block follows them at 12.
             for (const std::size_t field : {0, 4, 8}) bytes::put_le32(b + 216 + field, 5000);
             bytes::put_le32(b + 216 + 12, data_block);
         },
         original},
        {"data inside the entry",
         [](std::uint8_t* b) {
             bytes::put_le16(b + 34, 3);
             bytes::put_le64(b + 56, 6);
             bytes::put_le32(b + 212, 6);
             std::memcpy(b + 216, "inline", 6);
         },
         "inline"},
        {"extents that are not recorded read as zeros",
         [](std::uint8_t* b) { b[216 + 3] |= 0x40; },  // allocated, not recorded
         std::string(5000, '\0')},
        {"split into two extents",
         [&](std::uint8_t* b) {
             // Two descriptors of 16 bytes. 4096 + 904 = 5000, and the second begins two blocks on
             // because 4096 / 2048 = 2.
             bytes::put_le32(b + 212, 32);
             isolib::udf::encode_long_ad(b + 216, {{4096, isolib::udf::ExtentType::recorded}, {data_block, 0}, 0});
             isolib::udf::encode_long_ad(b + 232, {{904, isolib::udf::ExtentType::recorded}, {data_block + 2, 0}, 0});
         },
         original},
        {"a last extent longer than the file",
         [](std::uint8_t* b) { bytes::put_le32(b + 216, 6144); },
         original},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_sector(image, file_entry, good);
        patch(image, file_entry, c.change);
        ImageFile file(image.string());
        const auto tree = UdfTree::open(file);
        const fs::path out = dir / "out";
        // O_TRUNC matters because the cases share the output: the 6 bytes of one would otherwise
        // keep the tail of an earlier 5000.
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_NO_THROW(tree->copy_file("/f.txt", fd, {}));
        ::close(fd);
        EXPECT_EQ(read_file(out), c.expected);
        expect_starts_as_laid_out(image);
    }
}

// An extended file entry records four times; the modification time is the
// one of its own field, whatever the access, creation and attribute times say.
TEST_F(UdfCrafted, ModificationTimeComesFromItsOwnFieldOfAnExtendedEntry)
{
    // Four different times, so that reading a neighbouring field cannot pass by chance. The fields
    // are 12 bytes each, at 80, 92, 104 and 116.
    constexpr std::int64_t kAccessed = 1600000000, kModified = 1500000000, kCreated = 1400000000,
                           kAttributesChanged = 1700000000;
    patch(image, file_entry, [](std::uint8_t* b) {
        isolib::udf::encode_timestamp(b + 80, kAccessed);
        isolib::udf::encode_timestamp(b + 92, kModified);
        isolib::udf::encode_timestamp(b + 104, kCreated);
        isolib::udf::encode_timestamp(b + 116, kAttributesChanged);
    });
    ImageFile file(image.string());
    const auto tree = UdfTree::open(file);
    EXPECT_EQ(tree->get_record("/f.txt")->modification_time(), kModified);
}

TEST_F(UdfCrafted, ExtentsThatAreNotRecordedBecomeHolesNotWrittenZeros)
{
    // A gibibyte that was never written, before the data and after it.
    constexpr std::uint32_t kHole = isolib::udf::kMaxExtentLength;
    const std::string original = read_file(dir / "src" / "f.txt");
    const std::uint32_t data_block = bytes::le32(read_sector(image, file_entry).data() + 216 + 4);
    using isolib::udf::ExtentType;
    struct Case {
        const char* what;
        ExtentType first;
        std::uint32_t first_length;
        ExtentType second;
        std::uint32_t second_length;
        std::uint64_t data_at;  // where the recorded bytes land in the file
    };
    // The second file ends in a hole, so its size has to reach 4096 + kHole although no data is
    // written at the end.
    const Case cases[] = {
        {"a hole, then data", ExtentType::allocated, kHole, ExtentType::recorded, 5000, kHole},
        {"data, then a hole that ends the file", ExtentType::recorded, 4096, ExtentType::sparse, kHole, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The good entry is not restored between cases: each change sets the length, the
        // descriptor size and both descriptors anew.
        patch(image, file_entry, [&](std::uint8_t* b) {
            bytes::put_le64(b + 56, std::uint64_t(c.first_length) + c.second_length);
            bytes::put_le32(b + 212, 32);
            const auto block_of = [&](ExtentType type) { return type == ExtentType::recorded ? data_block : 0; };
            isolib::udf::encode_long_ad(b + 216, {{c.first_length, c.first}, {block_of(c.first), 0}, 0});
            isolib::udf::encode_long_ad(b + 232, {{c.second_length, c.second}, {block_of(c.second), 0}, 0});
        });
        ImageFile file(image.string());
        const fs::path out = dir / "sparse";
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_NO_THROW(UdfTree::open(file)->copy_file("/f.txt", fd, {}));
        ::close(fd);

        struct stat written {};
        ASSERT_EQ(::stat(out.c_str(), &written), 0);
        EXPECT_EQ(std::uint64_t(written.st_size), std::uint64_t(c.first_length) + c.second_length);
        // st_blocks counts units of 512 bytes that are really allocated, so a written hole would
        // show as about a gibibyte. This needs a temporary folder on a file system that supports
        // holes.
        EXPECT_LT(std::uint64_t(written.st_blocks) * 512, 1u << 20) << "the hole was written out";
        const int in = ::open(out.c_str(), O_RDONLY);
        std::string head(16, 'x');
        EXPECT_EQ(::pread(in, head.data(), head.size(), off_t(kHole) - 16), 16);
        std::string data(4096, '\0');
        EXPECT_EQ(::pread(in, data.data(), data.size(), off_t(c.data_at)), off_t(data.size()));
        ::close(in);
        EXPECT_EQ(data, original.substr(0, data.size()));
        if (c.data_at != 0) {
            EXPECT_EQ(head, std::string(16, '\0'));  // the hole reads as zeros
        }
        expect_starts_as_laid_out(image);  // a file that begins with a hole begins nowhere in the image
    }
}

TEST_F(UdfCrafted, AllocationExtentsThatLoopAreAnError)
{
    // An allocation extent in a free block of the metadata partition that continues into itself.
    const std::uint32_t free_block = 24;
    Block aed(2048, 0);
    // The header takes 24 bytes, with the size of the descriptors at 20: one of 16 bytes. It
    // points back to this same block, in partition reference 1, the metadata partition. The seal
    // covers 24 + 16 = 40 bytes.
    bytes::put_le32(aed.data() + 20, 16);
    isolib::udf::encode_long_ad(aed.data() + 24, {{2048, isolib::udf::ExtentType::continuation}, {free_block, 1}, 0});
    isolib::udf::seal_tag(aed.data(), TagId::allocation_extent, free_block, 24 + 16);
    write_sector(image, file_set + free_block, aed);
    patch(image, file_entry, [&](std::uint8_t* b) {
        // f.txt's first descriptor now continues into that block; a reader that only follows
        // continuations would go round without end.
        isolib::udf::encode_long_ad(b + 216, {{2048, isolib::udf::ExtentType::continuation}, {free_block, 1}, 0});
    });
    EXPECT_NE(copy_error("/f.txt").find("run in a loop"), std::string::npos) << copy_error("/f.txt");
}

TEST_F(UdfCrafted, FoldersThatContainThemselvesAreAnError)
{
    const std::uint32_t folder_entry = find_sector(image, [](const auto& tag, const std::uint8_t* b) {
        return tag.id == std::uint16_t(TagId::extended_file_entry) && b[27] == 4 && bytes::le16(b + 48) == 2 &&
               tag.location != 2;  // "folder": one subfolder, not the root
    });
    // The tag records the descriptor's own block number at byte 12, which is what an identifier
    // uses to point to it.
    const std::uint32_t folder_block = bytes::le32(read_sector(image, folder_entry).data() + 12);
    // "sub" names its own parent instead of its entry.
    const std::uint32_t identifiers = identifier_sector(image, "sub");
    Block block = read_sector(image, identifiers);
    std::uint8_t* fid = block.data() + identifier_offset(block.data(), "sub");
    bytes::put_le32(fid + 20 + 4, folder_block);
    isolib::udf::seal_tag(fid, TagId::file_identifier, bytes::le32(fid + 12), (38 + fid[19] + 3) / 4 * 4);
    write_sector(image, identifiers, block);

    // The loop is reported when the parent is listed, before anything descends into sub, while the
    // root, which has no part in it, still lists.
    EXPECT_NE(list_error("/folder").find("contains itself"), std::string::npos) << list_error("/folder");
    EXPECT_NE(list_error("/folder/sub").find("contains itself"), std::string::npos);
    EXPECT_EQ(list_error("/"), "no error");
}

TEST_F(UdfCrafted, AFolderListedFromTwoFoldersIsAnError)
{
    // The root's "f.txt" names the entry of /folder/sub: a walk would meet
    // that folder twice, and a chain of such folders twice as often at each level.
    const std::uint32_t sub_sector = identifier_sector(image, "sub");
    const Block sub_block = read_sector(image, sub_sector);
    const std::uint8_t* sub = sub_block.data() + identifier_offset(sub_block.data(), "sub");
    const std::uint32_t root_sector = identifier_sector(image, "f.txt");
    Block block = read_sector(image, root_sector);
    std::uint8_t* fid = block.data() + identifier_offset(block.data(), "f.txt");
    // The 16 bytes from 20 on are the whole pointer to an entry, so /f.txt and /folder/sub now
    // lead to the same one. The flag in byte 18 has to go with it, as that entry is a folder.
    std::memcpy(fid + 20, sub + 20, 16);
    fid[18] |= 0x02;  // a folder
    isolib::udf::seal_tag(fid, TagId::file_identifier, bytes::le32(fid + 12), (38 + fid[19] + 3) / 4 * 4);
    write_sector(image, root_sector, block);

    ImageFile file(image.string());
    const auto tree = UdfTree::open(file);
    EXPECT_NE(error_of([&] { read_everything(*tree, "/"); }).find("a folder is linked from two places"), std::string::npos);
}

TEST_F(UdfCrafted, FoldersThatShareTheirDataAreAnError)
{
    // Twenty empty folders made to describe the identifiers of one folder of
    // 2000 files: a walk would list 42,000 files from an image of 2,000.
    const fs::path src = dir / "shared";
    // Names of 201 to 204 characters make each identifier about 244 bytes, so the folder holds
    // some 488,000 bytes. Twenty-one folders that claim as much add up to about ten million.
    for (int k = 0; k < 2000; ++k) write_file(src / "big" / (std::string(200, 'n') + std::to_string(k)), "");
    for (int k = 0; k < 20; ++k) fs::create_directories(src / ("empty" + std::to_string(k)));
    BridgeTree tree = tree_of_folder(src);
    const fs::path shared = dir / "shared.iso";
    write_bridge_image(tree, shared);

    Block big;
    std::vector<std::uint32_t> empties;
    const auto sectors = std::uint32_t(fs::file_size(shared) / 2048);
    for (std::uint32_t sector = 18; sector < sectors; ++sector) {
        const Block block = read_sector(shared, sector);
        const auto tag = isolib::udf::read_tag(block.data(), block.size());
        // Keeps folder entries only. The full folder is the one longer than 100,000 bytes; an
        // empty one has 40, as (38 + 0 + 3) / 4 * 4 = 40.
        if (!tag || tag->id != std::uint16_t(TagId::extended_file_entry) || block[27] != 4) continue;
        if (bytes::le64(block.data() + 56) > 100000) big = block;
        if (bytes::le64(block.data() + 56) == 40) empties.push_back(sector);  // the parent's identifier alone
    }
    ASSERT_FALSE(big.empty());
    ASSERT_EQ(empties.size(), 20U);
    // The folders remain separate entries, so no folder is linked twice; what they share is the
    // extent with the identifiers. Its descriptor is a short one of 8 bytes, length and block.
    for (const std::uint32_t sector : empties)
        patch(shared, sector, [&](std::uint8_t* b) {
            std::memcpy(b + 56, big.data() + 56, 8);    // information length
            std::memcpy(b + 216, big.data() + 216, 8);  // the one short allocation descriptor
        });

    ImageFile file(shared.string());
    const auto udf = UdfTree::open(file);
    EXPECT_NE(error_of([&] { read_everything(*udf, "/"); }).find("its folders take more room than the whole image"),
              std::string::npos);
}

TEST_F(UdfCrafted, DamagedVolumeStructuresAreAnErrorOrFallBack)
{
    // The damage adds up from step to step, so the last good opening has to manage without the
    // first anchor, the main sequence and the metadata file together. The anchor in the last
    // sector is kept until the end, as the openings before it depend on it.
    const auto sectors = std::uint32_t(fs::file_size(image) / 2048);

    // Fall-backs: the first anchor, the main sequence, the metadata file.
    write_sector(image, 256, Block(2048, 0));
    EXPECT_EQ(open_error(), "no error");
    write_sector(image, 32, Block(2048, 0));  // main sequence starts untagged: the reserve one is used
    EXPECT_EQ(open_error(), "no error");
    const std::uint32_t metadata_file = find_sector(image, [](const auto& tag, const std::uint8_t* b) {
        return tag.id == std::uint16_t(TagId::extended_file_entry) && b[27] == 250;
    });
    write_sector(image, metadata_file, Block(2048, 0));  // the mirror stands in
    ImageFile still(image.string());
    const auto tree = UdfTree::open(still);
    ASSERT_TRUE(tree);
    EXPECT_NO_FATAL_FAILURE(read_everything(*tree, "/"));

    // Errors.
    write_sector(image, sectors - 1, Block(2048, 0));
    EXPECT_NE(open_error().find("no anchor"), std::string::npos) << open_error();
}

TEST_F(UdfCrafted, ImpossibleCountsAndSizesAreAnError)
{
    struct Case {
        const char* what;
        std::uint32_t sector;
        std::function<void(std::uint8_t*)> change;
    };
    // Sectors 35 and 67 hold the logical volume descriptor of the main and the reserve sequence.
    // Both get the same change, or the intact copy could stand in for the damaged one.
    const Block lvd_main = read_sector(image, 35);
    const Block lvd_reserve = read_sector(image, 67);
    // Byte 264 is the length of the partition map table, 268 the number of maps and 212 the block
    // size, where 512 does not fit the 2048-byte sectors.
    const Case cases[] = {
        {"partition maps", 35, [](std::uint8_t* b) { bytes::put_le32(b + 268, 0xFFFFFFFF); }},
        {"map table length", 35, [](std::uint8_t* b) { bytes::put_le32(b + 264, 0xFFFFFFF0); }},
        {"block size", 35, [](std::uint8_t* b) { bytes::put_le32(b + 212, 512); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_sector(image, 35, lvd_main);
        write_sector(image, 67, lvd_reserve);
        patch(image, 35, c.change);
        patch(image, 67, c.change);
        EXPECT_NE(open_error(), "no error");
    }
}

TEST_F(UdfCrafted, TruncatedImagesAreAnError)
{
    const auto size = fs::file_size(image);
    // The lengths fall from case to case because each cut works on the same file, already
    // shortened. With 260 sectors the anchor at 256 is still there; with 40 it is gone too.
    for (const std::uintmax_t keep : {size - 4096, std::uintmax_t(300) * 2048, std::uintmax_t(260) * 2048, std::uintmax_t(40) * 2048}) {
        SCOPED_TRACE(keep);
        fs::resize_file(image, keep);
        const std::string error = error_of([&] {
            ImageFile file(image.string());
            // An open that gives no tree would end as "no error" and fail the case.
            if (auto tree = UdfTree::open(file)) read_everything(*tree, "/");
        });
        EXPECT_NE(error, "no error");
    }
}

// Random changes to every descriptor of the volume, each sealed again so that
// the reader has to judge the content: open, list and read must end in a
// result or an ImageLibraryError.
TEST_F(UdfCrafted, RandomlyChangedDescriptorsNeverCrashOrHang)
{
    std::vector<std::uint32_t> descriptors;
    const auto sectors = std::uint32_t(fs::file_size(image) / 2048);
    for (std::uint32_t sector = 18; sector < sectors; ++sector) {
        const Block block = read_sector(image, sector);
        if (isolib::udf::read_tag(block.data(), block.size())) descriptors.push_back(sector);
    }
    ASSERT_GT(descriptors.size(), 20u);
    // A fixed seed gives the same changes on each run, so a failure can be repeated.
    std::mt19937 generator(2024);
    int errors = 0;
    for (const std::uint32_t sector : descriptors) {
        const Block pristine = read_sector(image, sector);
        for (int trial = 0; trial < 25; ++trial) {
            write_sector(image, sector, pristine);
            patch(image, sector, [&](std::uint8_t* b) {
                // Byte 10 holds the CRC length, so the changes fall between the tag and the end of
                // the sealed part. With a CRC length of 0, max keeps the modulo from dividing by
                // zero and byte 16 is changed.
                const std::size_t length = 16 + bytes::le16(b + 10);
                const int changes = 1 + int(generator() % 4);
                for (int k = 0; k < changes; ++k) {
                    const std::size_t at = 16 + generator() % std::max<std::size_t>(1, length - 16);
                    // About one change in three writes 0xFF, which makes lengths and counts huge
                    // more often than random bytes would.
                    b[at] = generator() % 3 == 0 ? 0xFF : std::uint8_t(generator());
                }
            });
            try {
                ImageFile file(image.string());
                if (auto tree = UdfTree::open(file)) read_everything(*tree, "/");
            } catch (const isolib::ImageLibraryError&) {
                ++errors;
            }
        }
        // Puts the sector back so that only one descriptor is damaged at a time.
        write_sector(image, sector, pristine);
    }
    // Some changes have to be noticed, or the trials would prove nothing.
    EXPECT_GT(errors, 0);
}

}  // namespace
