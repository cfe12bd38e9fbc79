/*
 * Converts the fixed-layout fields of UDF descriptors to and from raw little-endian bytes. The
 * functions take bare pointers, and most trust the caller for the room behind them; read_tag() and
 * decode_dstring() are given a size and check against it. Decoders that can meet impossible input
 * return nullopt or an empty string. A descriptor's body has to be complete before seal_tag()
 * runs, because the CRC covers it, and text fields go through the compressed name functions.
 */
#include "udf/structures.h"

#include "bytes.h"
#include "fuzz/fuzz_build.h"
#include "udf/osta_name.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace isolib::udf {

using bytes::le16;
using bytes::le32;
using bytes::put_le16;
using bytes::put_le32;

// ------------------------------------------------------------------ tag --
namespace {

// CRC-ITU-T (x^16 + x^12 + x^5 + 1, the bits taken high first), eight bytes
// at a time: table k gives what a byte contributes with k bytes after it.
constexpr int kCrcSlices = 8;
using CrcTables = std::array<std::array<std::uint16_t, 256>, kCrcSlices>;

constexpr CrcTables make_crc_tables()
{
    CrcTables tables{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t crc = i << 8;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) : (crc << 1);
        tables[0][i] = std::uint16_t(crc);
    }
    // Each further table pushes the previous one's value through one more zero byte. For i = 1,
    // tables[0] holds 0x1021, so tables[1] holds 0x2100 ^ tables[0][0x10] = 0x2100 ^ 0x1231 =
    // 0x3331.
    for (int k = 1; k < kCrcSlices; ++k)
        for (std::uint32_t i = 0; i < 256; ++i) {
            const std::uint16_t before = tables[k - 1][i];
            tables[k][i] = std::uint16_t((before << 8) ^ tables[0][before >> 8]);
        }
    return tables;
}
constexpr CrcTables kCrcTables = make_crc_tables();

// Sums the tag modulo 256, leaving out byte 4 because that is where the sum itself is stored.
std::uint8_t tag_checksum(const std::uint8_t* tag)
{
    unsigned sum = 0;
    for (int i = 0; i < int(kTagSize); ++i)
        if (i != 4) sum += tag[i];
    return std::uint8_t(sum);
}

}  // namespace

std::uint16_t crc_itu(const std::uint8_t* data, std::size_t length)
{
    const auto& t = kCrcTables;
    std::uint16_t crc = 0;
    // The running CRC is 16 bits wide, so it mixes into the first two bytes only; the other six
    // index their tables directly. data[0] has seven bytes after it and so uses t[7]. The tail of
    // up to seven bytes goes singly, and empty input gives 0.
    for (; length >= kCrcSlices; data += kCrcSlices, length -= kCrcSlices)
        crc = t[7][(crc >> 8) ^ data[0]] ^ t[6][(crc & 0xFF) ^ data[1]] ^ t[5][data[2]] ^ t[4][data[3]] ^
              t[3][data[4]] ^ t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]];
    for (; length > 0; ++data, --length) crc = std::uint16_t((crc << 8) ^ t[0][((crc >> 8) ^ *data) & 0xFF]);
    return crc;
}

std::optional<Tag> read_tag(const std::uint8_t* data, std::size_t available)
{
    if (available < kTagSize) return std::nullopt;
    // kCheckTagSums switches off both this test and the CRC test below; the size, blank and
    // version tests apply either way.
    if (fuzz::kCheckTagSums && tag_checksum(data) != data[4]) return std::nullopt;
    Tag tag;
    tag.id = le16(data);
    tag.version = le16(data + 2);
    tag.crc_length = le16(data + 10);
    tag.location = le32(data + 12);
    // A zeroed block has a matching checksum, 0 for a sum of 0, so the checksum alone cannot tell
    // it from a tag.
    if (tag.id == 0 && tag.crc_length == 0 && tag.location == 0 && data[4] == 0) return std::nullopt;  // blank
    if (tag.version != 2 && tag.version != 3) return std::nullopt;
    // A CRC over more bytes than we hold cannot be checked here; the caller
    // knows the structure's real size and checks its bounds itself.
    if (fuzz::kCheckTagSums && kTagSize + tag.crc_length <= available &&
        crc_itu(data + kTagSize, tag.crc_length) != le16(data + 8))
        return std::nullopt;
    return tag;
}

bool tag_is(const std::uint8_t* data, std::size_t available, TagId id, std::uint32_t location)
{
    const auto tag = read_tag(data, available);
    return tag && tag->id == std::uint16_t(id) && tag->location == location;
}

void seal_tag(std::uint8_t* data, TagId id, std::uint32_t location, std::size_t descriptor_length)
{
    // The CRC covers what follows the tag, so descriptor_length must be at least kTagSize, and the
    // remainder must fit the 16-bit length field.
    const auto crc_length = std::uint16_t(descriptor_length - kTagSize);
    put_le16(data, std::uint16_t(id));
    put_le16(data + 2, kWrittenTagVersion);
    data[5] = 0;
    put_le16(data + 6, 1);  // serial number
    put_le16(data + 8, crc_itu(data + kTagSize, crc_length));
    put_le16(data + 10, crc_length);
    put_le32(data + 12, location);
    // Comes last because the sum includes the CRC, its length and the location written above.
    data[4] = tag_checksum(data);
}

// -------------------------------------------------- allocation descriptors --
ExtentLength decode_extent_length(std::uint32_t raw)
{
    // For example, 0x40000800 splits into 2048 bytes and type 1, allocated.
    return {raw & 0x3FFFFFFF, ExtentType(raw >> 30)};
}

std::uint32_t encode_extent_length(std::uint32_t bytes, ExtentType type)
{
    // The mask stops an oversized length from spilling into the type bits; its upper bits are
    // dropped instead.
    return (bytes & 0x3FFFFFFF) | (std::uint32_t(type) << 30);
}

LongAd decode_long_ad(const std::uint8_t* p)
{
    LongAd ad;
    ad.length = decode_extent_length(le32(p));
    ad.where.block = le32(p + 4);
    ad.where.partition = le16(p + 8);
    ad.unique_id = le32(p + 12);  // implementation use: flags (2), then the unique id
    return ad;
}

void encode_long_ad(std::uint8_t* p, const LongAd& ad)
{
    put_le32(p, encode_extent_length(ad.length.bytes, ad.length.type));
    put_le32(p + 4, ad.where.block);
    put_le16(p + 8, ad.where.partition);
    // The flags are written as zero and decode_long_ad() skips them, so they do not survive a
    // decode and encode.
    put_le16(p + 10, 0);
    put_le32(p + 12, ad.unique_id);
}

void encode_short_ad(std::uint8_t* p, ExtentLength length, std::uint32_t block)
{
    put_le32(p, encode_extent_length(length.bytes, length.type));
    put_le32(p + 4, block);
}

// ------------------------------------------------------------ timestamp --
void encode_timestamp(std::uint8_t* p, std::int64_t seconds)
{
    constexpr std::int64_t kFirst = -62135596800;  // 0001-01-01T00:00:00Z
    constexpr std::int64_t kLast = 253402300799;   // 9999-12-31T23:59:59Z
    seconds = std::clamp(seconds, kFirst, kLast);
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    // Division truncates toward zero, so times before 1970 need a borrowed day: -1 gives day 0 and
    // rest -1, which becomes day -1 and rest 86399, or 1969-12-31 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const bytes::CivilDate date = bytes::civil_from_days(days);
    put_le16(p, 0x1000);  // local time with an offset of 0 minutes: UTC
    put_le16(p + 2, std::uint16_t(date.year));
    p[4] = std::uint8_t(date.month);
    p[5] = std::uint8_t(date.day);
    p[6] = std::uint8_t(rest / 3600);
    p[7] = std::uint8_t(rest / 60 % 60);
    p[8] = std::uint8_t(rest % 60);
    p[9] = p[10] = p[11] = 0;
}

std::optional<std::int64_t> decode_timestamp(const std::uint8_t* p)
{
    const std::uint16_t type_and_zone = le16(p);
    if (type_and_zone >> 12 > 1) return std::nullopt;  // neither UTC nor local time
    int offset = type_and_zone & 0x0FFF;
    // An example is 0x1FC4: type 1, zone bits 0xFC4 = 4036, less 4096 gives -60 minutes.
    if (offset & 0x0800) offset -= 0x1000;  // 12-bit two's complement
    // Must precede the range test, which would otherwise refuse -2047. For type 0 the zone bits
    // are ignored, whatever they hold.
    if (offset == -2047 || type_and_zone >> 12 == 0) offset = 0;  // no zone recorded: read as UTC
    if (offset < -1440 || offset > 1440) return std::nullopt;
    const auto year = std::int16_t(le16(p + 2));
    return bytes::unix_time({year, p[4], p[5]}, p[6], p[7], p[8], offset);
}

// ------------------------------------------------------ identifiers ------
namespace {
constexpr std::uint8_t kOsClassUnix = 4;
constexpr std::uint8_t kOsLinux = 5;
constexpr std::string_view kImplementation = "*Vardex";
}  // namespace

void encode_regid(std::uint8_t* p, std::string_view identifier, const std::uint8_t suffix[8])
{
    // Clearing first sets the flags byte to 0 and pads a short identifier with zeros; one longer
    // than 23 bytes is cut.
    std::memset(p, 0, kRegidSize);
    std::memcpy(p + 1, identifier.data(), std::min<std::size_t>(identifier.size(), 23));
    std::memcpy(p + 24, suffix, 8);
}

void encode_domain_regid(std::uint8_t* p)
{
    // The revision goes low byte first, 0x60 then 0x02, and the other six bytes are zero.
    const std::uint8_t suffix[8] = {std::uint8_t(kWrittenRevision), std::uint8_t(kWrittenRevision >> 8)};
    encode_regid(p, "*OSTA UDF Compliant", suffix);
}

void encode_udf_regid(std::uint8_t* p, std::string_view identifier)
{
    const std::uint8_t suffix[8] = {std::uint8_t(kWrittenRevision), std::uint8_t(kWrittenRevision >> 8),
                                    kOsClassUnix, kOsLinux};
    encode_regid(p, identifier, suffix);
}

void encode_implementation_regid(std::uint8_t* p)
{
    // Here the two system bytes lead the suffix, whereas encode_udf_regid() puts them after the
    // revision.
    const std::uint8_t suffix[8] = {kOsClassUnix, kOsLinux};
    encode_regid(p, kImplementation, suffix);
}

std::string regid_identifier(const std::uint8_t* p)
{
    std::string text(reinterpret_cast<const char*>(p + 1), 23);
    // An identifier that fills all 23 bytes has no zero after it; find() then returns the end and
    // nothing is erased.
    text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
    return text;
}

void encode_charspec(std::uint8_t* p)
{
    static constexpr std::string_view kCs0 = "OSTA Compressed Unicode";
    std::memset(p, 0, kCharspecSize);
    std::memcpy(p + 1, kCs0.data(), kCs0.size());
}

void encode_dstring(std::uint8_t* p, std::size_t width, std::string_view utf8_text)
{
    std::memset(p, 0, width);
    // The last byte of the field is kept for the length, so width must be at least 1. With width
    // 32, "AB" is stored as 08 41 42, then zeros, and 3 in byte 31.
    const std::string recorded = compress_to_fit(utf8_text, width - 1);
    if (recorded.size() < 2) return;  // an empty dstring is all zeros
    std::memcpy(p, recorded.data(), recorded.size());
    p[width - 1] = std::uint8_t(recorded.size());
}

std::string decode_dstring(const std::uint8_t* p, std::size_t width)
{
    if (width < 2) return {};
    const std::size_t length = p[width - 1];
    // The length counts the compression id, so fewer than 2 means no characters, and it can never
    // reach into the length byte itself.
    if (length < 2 || length > width - 1) return {};
    const std::optional<CompressedName> name = split_compressed(p, length);
    if (!name) return {};
    std::string text = to_utf8(*name);
    text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
    return text;
}

}  // namespace isolib::udf
