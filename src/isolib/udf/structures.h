// The small building blocks of UDF volumes: descriptor tags with their
// checksum and CRC, allocation descriptors, timestamps, entity identifiers
// and character set fields. Each is decoded and encoded side by side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace isolib::udf {

inline constexpr std::uint32_t kBlockSize = 2048;

// Descriptor tag identifiers.
enum class TagId : std::uint16_t {
    primary_volume = 1,
    anchor = 2,
    volume_pointer = 3,
    implementation_use = 4,
    partition = 5,
    logical_volume = 6,
    unallocated_space = 7,
    terminating = 8,
    integrity = 9,
    file_set = 256,
    file_identifier = 257,
    allocation_extent = 258,
    indirect_entry = 259,
    terminal_entry = 260,
    file_entry = 261,
    extended_file_entry = 266,
};

// ------------------------------------------------------------------ tag --
inline constexpr std::size_t kTagSize = 16;
inline constexpr std::uint16_t kWrittenTagVersion = 3;

struct Tag {
    std::uint16_t id = 0;
    std::uint16_t version = 0;
    std::uint32_t location = 0;
    std::uint16_t crc_length = 0;
};

std::uint16_t crc_itu(const std::uint8_t* data, std::size_t length);

// The tag at the start of `data` when its checksum is right and its CRC
// matches over the bytes that `available` holds; nullopt otherwise.
std::optional<Tag> read_tag(const std::uint8_t* data, std::size_t available);

// read_tag() that also wants a given identifier and location.
bool tag_is(const std::uint8_t* data, std::size_t available, TagId id, std::uint32_t location);

// Fills the tag of a descriptor whose bytes (tag included) are
// data[0 .. descriptor_length): identifier, version, location, CRC, checksum.
void seal_tag(std::uint8_t* data, TagId id, std::uint32_t location, std::size_t descriptor_length);

// -------------------------------------------------- allocation descriptors --
// The two top bits of an extent length say what the extent holds.
enum class ExtentType : std::uint8_t {
    recorded = 0,      // allocated and recorded
    allocated = 1,     // allocated, not recorded: reads as zeros
    sparse = 2,        // neither allocated nor recorded: reads as zeros
    continuation = 3,  // the next run of allocation descriptors
};

inline constexpr std::uint32_t kMaxExtentLength = 0x3FFFF800;  // 2^30 - one block

struct ExtentLength {
    std::uint32_t bytes = 0;
    ExtentType type = ExtentType::recorded;
};
ExtentLength decode_extent_length(std::uint32_t raw);
std::uint32_t encode_extent_length(std::uint32_t bytes, ExtentType type);

// A block address: logical block number within a partition reference.
struct BlockAddress {
    std::uint32_t block = 0;
    std::uint16_t partition = 0;
    bool operator==(const BlockAddress&) const = default;
};

inline constexpr std::size_t kShortAdSize = 8;
inline constexpr std::size_t kLongAdSize = 16;
inline constexpr std::size_t kExtAdSize = 20;

// long_ad: an extent anywhere in the logical volume, with 6 bytes of
// implementation use (in a file identifier: the target's unique id).
struct LongAd {
    ExtentLength length;
    BlockAddress where;
    std::uint32_t unique_id = 0;
};
LongAd decode_long_ad(const std::uint8_t* p);
void encode_long_ad(std::uint8_t* p, const LongAd& ad);
void encode_short_ad(std::uint8_t* p, ExtentLength length, std::uint32_t block);

// ------------------------------------------------------------ timestamp --
inline constexpr std::size_t kTimestampSize = 12;
// Seconds since the epoch, UTC, recorded as UTC; years outside 1..9999 are clamped.
void encode_timestamp(std::uint8_t* p, std::int64_t seconds);
// The seconds since the epoch that a timestamp records; nullopt when it
// records none that makes sense.
std::optional<std::int64_t> decode_timestamp(const std::uint8_t* p);

// ------------------------------------------------------ identifiers ------
inline constexpr std::size_t kRegidSize = 32;
inline constexpr std::uint16_t kWrittenRevision = 0x0260;

// An entity identifier: flags 0, the identifier text, then an 8-byte suffix.
void encode_regid(std::uint8_t* p, std::string_view identifier, const std::uint8_t suffix[8]);
void encode_domain_regid(std::uint8_t* p);                          // *OSTA UDF Compliant, 2.60
void encode_udf_regid(std::uint8_t* p, std::string_view identifier);  // UDF suffix, 2.60
void encode_implementation_regid(std::uint8_t* p);                  // this program
std::string regid_identifier(const std::uint8_t* p);                  // trailing zeros dropped

// The CS0 character set specification ("OSTA Compressed Unicode").
inline constexpr std::size_t kCharspecSize = 64;
void encode_charspec(std::uint8_t* p);

// A dstring field of `width` bytes holding `utf8_text`, cut to fit.
void encode_dstring(std::uint8_t* p, std::size_t width, std::string_view utf8_text);
// The text of a dstring field of `width` bytes as UTF-8; empty when the field
// is empty or its length byte or compression id is impossible.
std::string decode_dstring(const std::uint8_t* p, std::size_t width);

}  // namespace isolib::udf
