// Checksums, CRCs and the recording of names.
#include "udf/osta_name.h"
#include "udf/structures.h"

#include "isolib/isolib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

using namespace isolib::udf;

// Exercises the low-level UDF helpers on buffers in memory, without images or outside tools. The
// CRC is checked first, against known values and then against a plain bitwise version, because the
// descriptor tags tested next depend on it. Names go through compress, split_compressed and
// to_utf8 and must come back unchanged, while timestamps are encoded once and then altered byte by
// byte to reach the other zones. The tests are independent and can run in any order.
TEST(UdfStructures, CrcMatchesPublishedVectors)
{
    const std::string digits = "123456789";
    EXPECT_EQ(crc_itu(reinterpret_cast<const std::uint8_t*>(digits.data()), digits.size()), 0x31C3);
    const std::uint8_t bytes[] = {0x70, 0x6A, 0x77};
    EXPECT_EQ(crc_itu(bytes, 3), 0x3299);
}

// The CRC of any length, at any start, is the one computed bit by bit.
TEST(UdfStructures, CrcOfEveryLengthMatchesTheBitwiseOne)
{
    // The reference starts from zero and feeds in each byte from the top. For the single byte 01
    // the register is 0100, reaches 8000 after seven shifts, and the eighth pushes the bit out and
    // leaves 1021.
    const auto bitwise = [](const std::uint8_t* data, std::size_t length) {
        std::uint16_t crc = 0;
        for (std::size_t i = 0; i < length; ++i) {
            crc ^= std::uint16_t(data[i] << 8);
            for (int bit = 0; bit < 8; ++bit) crc = std::uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
        }
        return crc;
    };
    std::vector<std::uint8_t> data(80);
    // The factor is odd, so the 80 bytes all differ, and one that is skipped or taken out of order
    // changes the result.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::uint8_t(i * 167 + 13);
    // Three starts and lengths from zero up cover unaligned data and the leftover bytes of code
    // that handles several at a time.
    for (std::size_t start = 0; start < 3; ++start)
        for (std::size_t length = 0; start + length <= data.size(); ++length)
            ASSERT_EQ(crc_itu(data.data() + start, length), bitwise(data.data() + start, length))
                << "start " << start << " length " << length;
}

TEST(UdfStructures, SealedTagReadsBackAndDamageIsSeen)
{
    std::vector<std::uint8_t> block(2048, 0);
    // Set before sealing, because the CRC is taken over the content at that moment; a later change
    // would make the tag invalid.
    block[100] = 0x5A;
    seal_tag(block.data(), TagId::file_set, 77, 512);
    EXPECT_TRUE(tag_is(block.data(), block.size(), TagId::file_set, 77));
    // An intact tag is still refused when the block is not the one expected, here 78 instead of
    // 77.
    EXPECT_FALSE(tag_is(block.data(), block.size(), TagId::file_set, 78));

    auto flipped = block;
    flipped[200] ^= 1;  // inside the CRC range
    EXPECT_FALSE(read_tag(flipped.data(), flipped.size()));
    // Starts again from the intact block, so that the second damage is tested alone. Byte 13
    // belongs to the tag itself, which the CRC does not cover.
    flipped = block;
    flipped[13] ^= 1;  // the location: the checksum no longer holds
    EXPECT_FALSE(read_tag(flipped.data(), flipped.size()));
}

TEST(UdfStructures, NamesUseEightBitsWhenTheyFitElseUtf16)
{
    struct Case {
        std::string utf8;
        std::string recorded;
    };
    // The lengths are spelled out because some recorded names contain zero bytes, where a plain
    // literal would end. One wide character makes the whole name wide: "a" and U+1F600 take the
    // id, two bytes and a surrogate pair of four, 7 in all.
    const Case cases[] = {
        {"abc", std::string("\x08" "abc", 4)},
        {"Gr\xC3\xBC\xC3\x9F" "e", std::string("\x08" "Gr\xFC\xDF" "e", 6)},         // Grüße
        {"\xC4\x80", std::string("\x10\x01\x00", 3)},                                  // U+0100
        {"a\xF0\x9F\x98\x80", std::string("\x10\x00" "a" "\xD8\x3D\xDE\x00", 7)},      // a + U+1F600
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        const std::string recorded = compress(c.utf8);
        EXPECT_EQ(recorded, c.recorded);
        const auto split = split_compressed(reinterpret_cast<const std::uint8_t*>(recorded.data()), recorded.size());
        ASSERT_TRUE(split);
        EXPECT_EQ(to_utf8(*split), c.utf8);
    }
    // Text that is not valid UTF-8 is refused when a name is written, not replaced.
    EXPECT_THROW(compress("bad \xFF byte"), isolib::ImageLibraryInvalidInput);
}

TEST(UdfStructures, RecordedNamesThatCannotBeDecodedAreSeen)
{
    const std::uint8_t unknown_id[] = {3, 'a'};
    EXPECT_FALSE(split_compressed(unknown_id, 2));
    // Three bytes follow the id, which cannot be divided into 16-bit units.
    const std::uint8_t odd_wide[] = {16, 0, 'a', 0};
    EXPECT_FALSE(split_compressed(odd_wide, 4));
    // D800 needs a low surrogate after it but is followed by "x". The split still succeeds;
    // decoding puts U+FFFD in place of the lone half and keeps the "x".
    const std::uint8_t lone_surrogate[] = {16, 0xD8, 0x00, 0, 'x'};
    EXPECT_EQ(to_utf8(*split_compressed(lone_surrogate, 5)), "\xEF\xBF\xBDx");
}

TEST(UdfStructures, DstringIsCutOnACharacterBoundary)
{
    // The first byte holds the id and the last one the number of bytes used, id included, which
    // leaves 30 for characters.
    std::uint8_t field[32];
    encode_dstring(field, 32, std::string(40, 'x'));
    EXPECT_EQ(field[0], 8);
    EXPECT_EQ(field[31], 31);  // id + 30 characters
    encode_dstring(field, 32, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"
                              "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E");  // 12 wide
    EXPECT_EQ(field[0], 16);
    EXPECT_EQ(field[31], 25);  // id + 12 characters of 2 bytes
    // The field still holds the previous name, so the count has to be overwritten: it drops from
    // 25 to 0, with not even the id counted.
    encode_dstring(field, 32, "");
    EXPECT_EQ(field[31], 0);
}

TEST(UdfStructures, TimestampsReadBackInTheirZone)
{
    std::uint8_t recorded[kTimestampSize] = {};
    // The time of day is 04:05:06 in UTC, the base for the hours in the rows below.
    encode_timestamp(recorded, 981173106);
    EXPECT_EQ(decode_timestamp(recorded), 981173106);

    // The top four bits give the kind of time and the lower twelve the zone in minutes, as a
    // signed number. An hour west is -60, stored as FC4, so 03:05:06 there is 04:05:06 in UTC.
    struct Row {
        std::uint16_t type_and_zone;
        std::uint8_t hour;
        std::optional<std::int64_t> seconds;
    };
    const Row rows[] = {
        {0x1000 | 60, 5, 981173106},             // local time one hour east of UTC
        {0x1000 | (0x1000 - 60), 3, 981173106},  // one hour west
        {0x1000 | 0x801, 4, 981173106},          // local time, no zone recorded: read as UTC
        {0x0000 | 60, 4, 981173106},             // UTC: the zone field does not count
        {0x2000, 4, std::nullopt},               // a kind of time agreed elsewhere
    };
    for (const Row& row : rows) {
        std::uint8_t stamp[kTimestampSize] = {};
        // Minutes, seconds and the day stay as encoded, so a row differs from the base only in its
        // kind, zone and hour.
        std::memcpy(stamp, recorded, sizeof stamp);
        // The low byte is stored first.
        stamp[0] = std::uint8_t(row.type_and_zone & 0xFF);
        stamp[1] = std::uint8_t(row.type_and_zone >> 8);
        stamp[6] = row.hour;
        EXPECT_EQ(decode_timestamp(stamp), row.seconds) << std::hex << row.type_and_zone;
    }
}
