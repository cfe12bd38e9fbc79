// The metadata of a new image as it lands in the file: every sector filled in
// at its place, whatever runs of empty sectors lie between, before or after
// them, and the rest reading as zeros. A structure handed out over several
// sectors lands whole, and none is handed out beyond the area.
#include "metadata_area.h"

#include "isolib/isolib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::uint32_t kSector = isolib::MetadataArea::kSectorSize;

struct Layout {
    const char* name;
    std::uint32_t end;
    std::vector<std::uint32_t> filled;  // sectors given one marked byte each
};

class Written : public ::testing::TestWithParam<Layout> {};

INSTANTIATE_TEST_SUITE_P(
    MetadataArea, Written,
    ::testing::Values(Layout{"Dense", 40, {20, 21, 22, 39}},
                      Layout{"LongGapsInsideAndAtTheEnds", 140, {45, 46, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 100}},
                      Layout{"GapJustShortOfSkipped", 60, {20, 36, 52}},
                      Layout{"DescriptorsThenGapsLongAndShort", 80, {16, 17, 18, 40, 50, 79}},
                      Layout{"NothingFilled", 90, {}}),
    [](const ::testing::TestParamInfo<Layout>& layout_info) { return std::string(layout_info.param.name); });

// What the file holds once the area is written into it, made at the area's length.
std::vector<std::uint8_t> written(const isolib::MetadataArea& area)
{
    FILE* file = std::tmpfile();
    if (!file) return {};
    const int fd = ::fileno(file);
    std::vector<std::uint8_t> read(area.size());
    if (::ftruncate(fd, off_t(area.size())) == 0) {
        area.write_to(fd);
        if (::pread(fd, read.data(), read.size(), 0) != ssize_t(read.size())) read.clear();
    }
    std::fclose(file);
    return read;
}

TEST_P(Written, TheFileHoldsExactlyWhatWasFilledIn)
{
    const Layout& layout = GetParam();
    isolib::MetadataArea area(layout.end);
    std::vector<std::uint8_t> expected(area.size(), 0);
    for (const std::uint32_t sector : layout.filled) {
        // A byte at the sector's end too: a sector is written whole or not at all.
        for (const std::uint32_t at : {0U, kSector - 1}) {
            area.at(sector)[at] = std::uint8_t(sector % 251 + 1);
            expected[std::size_t(sector) * kSector + at] = std::uint8_t(sector % 251 + 1);
        }
    }
    EXPECT_TRUE(written(area) == expected);
}

TEST(MetadataArea, AStructureOverSeveralSectorsLandsWholeAndNoneLiesBeyondTheEnd)
{
    // A folder of three sectors far from everything else, and a continuation
    // area filled from inside its sector on.
    isolib::MetadataArea area(200);
    std::vector<std::uint8_t> expected(area.size(), 0);
    std::uint8_t* const folder = area.at(100, 3 * kSector);
    for (const std::size_t at : {std::size_t(0), 2 * std::size_t(kSector) + 7, 3 * std::size_t(kSector) - 1}) {
        folder[at] = 0x5A;
        expected[100 * std::size_t(kSector) + at] = 0x5A;
    }
    const std::uint8_t continuation[] = {1, 2, 3};
    std::memcpy(area.at(150, 2046 + sizeof continuation) + 2046, continuation, sizeof continuation);
    std::memcpy(expected.data() + 150 * std::size_t(kSector) + 2046, continuation, sizeof continuation);
    EXPECT_TRUE(written(area) == expected);

    EXPECT_THROW(area.at(198, 3 * kSector), isolib::ImageLibraryInternalError);
    EXPECT_THROW(area.at(200), isolib::ImageLibraryInternalError);
    EXPECT_NO_THROW(area.at(198, 2 * kSector));
}

TEST(MetadataArea, AnAreaAfterAnotherStartsAllZeros)
{
    // The pages of one area may serve the next one of the same thread.
    {
        isolib::MetadataArea first(64);
        std::memset(first.at(10, 3 * kSector), 0xEE, 3 * kSector);
        std::memset(first.at(63), 0xEE, kSector);
    }
    for (const std::uint32_t end : {64U, 40U}) {
        isolib::MetadataArea next(end);
        std::uint8_t* const all = next.at(0, std::size_t(end) * kSector);
        EXPECT_TRUE(std::all_of(all, all + std::size_t(end) * kSector, [](std::uint8_t b) { return b == 0; })) << end;
    }
}

}  // namespace
