// The compact input form of the fuzz targets: an image made by our writer
// comes back byte for byte from its compact form, which is far smaller, and
// inputs the fuzzer makes up decode as the form says.
#include "isolib/fuzz/compact_image.h"
#include "isolib/support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace isotest;

// The image bytes that a decoded input stands for.
std::string image_of(const compact_image::SparseImage& image)
{
    // Starts as zeros, so whatever no run covers reads as the zeros that the compact form left
    // out.
    std::string bytes(image.size, '\0');
    for (const auto& run : image.runs) std::memcpy(bytes.data() + run.offset, run.data, run.length);
    return bytes;
}

// The runs point into input, so a caller that reads their bytes must keep the string alive
// meanwhile.
std::optional<compact_image::SparseImage> decode(const std::string& input)
{
    return compact_image::decode(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

TEST(CompactImage, AnImageOfEveryTreeComesBackWholeFromAFarSmallerForm)
{
    TempDir tmp;
    write_file(tmp / "a", "abc");
    write_file(tmp / "b", pattern(5000, 3));
    auto lib = library();
    lib->new_image(every_tree());
    lib->add_directory({"/D", "/d", "d", "/d"});
    lib->add_file((tmp / "a").string(), {"/D/A", "/d/a", "a", "/d/a"});
    lib->add_file((tmp / "b").string(), {"/B", "/b", "b", "/b"});
    lib->write((tmp / "all.iso").string());
    const std::string image = read_file(tmp / "all.iso");

    const std::string compact = compact_image::encode(image);
    EXPECT_LT(compact.size() * 20, image.size());
    const auto decoded = decode(compact);
    ASSERT_TRUE(decoded);
    // Equal only if the system area is zeros and the image ends on a sector boundary: encode drops
    // the first 16 sectors, and decode gives whole sectors.
    EXPECT_EQ(image_of(*decoded), image);
}

TEST(CompactImage, InputsDecodeAsTheFormSays)
{
    // The explicit length keeps the NUL bytes, at which a plain literal would end.
    const std::string sector_16 = std::string("\0\0\3\0", 4) + "abc";
    struct Case {
        const char* what;
        std::string input;
        std::uint64_t sectors;  // of the image
        std::string at_sector_16;
        std::size_t runs;
    } cases[] = {
        {"no piece: the system area alone", "", 16, "", 0},
        {"one piece", sector_16, 17, "abc", 1},
        {"a piece cut short keeps what it has", std::string("\0\0\x10\0ab", 6), 17, "ab", 1},
        {"a head cut short is dropped", sector_16 + std::string("\1", 1), 17, "abc", 1},
        {"skipped zero sectors and an empty last piece", sector_16 + std::string("\x05\0\0\0", 4), 23, "abc", 1},
        {"at most one sector per piece", std::string("\0\0\xff\xff", 4) + std::string(2048, 'x') + std::string("\0\0\1\0y", 5), 18, std::string(2048, 'x'), 2},
    };
    // In the row with skipped sectors, the first piece takes sector 16, the skip of 5 leads from
    // 17 to 22, and the empty piece there makes the size 23 sectors without adding a run.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto image = decode(c.input);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size, c.sectors * compact_image::kSectorSize);
        EXPECT_EQ(image->runs.size(), c.runs);
        // With no piece the image ends exactly at offset 16 * 2048, where substr still gives an
        // empty string instead of throwing.
        EXPECT_EQ(image_of(*image).substr(16 * 2048, c.at_sector_16.size()), c.at_sector_16);
    }
}

TEST(CompactImage, ImagesBeyondTheLimitAreRefused)
{
    // Skips to the last sector allowed.
    const std::uint32_t skip = compact_image::kMaxSectors - 1 - compact_image::kFirstSector;
    // The skip is 2048 - 1 - 16 = 2031, or 0x07EF, stored low byte first with length 0, so the
    // empty piece lands on sector 2047.
    const std::string last = {char(skip & 0xFF), char(skip >> 8), '\0', '\0'};
    ASSERT_TRUE(decode(last));
    EXPECT_EQ(decode(last)->size, std::uint64_t(compact_image::kMaxSectors) * compact_image::kSectorSize);
    // One more empty piece would be sector 2048, the first one refused.
    EXPECT_FALSE(decode(last + std::string(4, '\0')));
    EXPECT_THROW(compact_image::encode(std::string(std::size_t(compact_image::kMaxSectors + 1) * 2048, 'x')),
                 std::invalid_argument);
}

}  // namespace
