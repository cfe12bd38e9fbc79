// The metadata of a new image as it lands in the file: every sector filled in
// at its place, whatever runs of empty sectors lie between, before or after
// them, and the rest reading as zeros.
#include "metadata_area.h"

#include <gtest/gtest.h>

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
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const int fd = ::fileno(file);
    ASSERT_EQ(::ftruncate(fd, off_t(area.size())), 0);
    area.write_to(fd);

    std::vector<std::uint8_t> read(area.size());
    ASSERT_EQ(::pread(fd, read.data(), read.size(), 0), ssize_t(read.size()));
    std::fclose(file);
    EXPECT_TRUE(read == expected);
}

}  // namespace
