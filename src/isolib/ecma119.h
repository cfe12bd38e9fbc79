// The ISO 9660 (ECMA-119) on-disc structures: volume descriptors, directory
// records, path table records and dates, each with its encoder and decoder
// side by side. Reader and writer both use these; nothing else parses them.
#pragma once

#include "isolib/isolib.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace isolib::ecma119 {

inline constexpr std::uint32_t kFirstDescriptorSector = 16;

enum DescriptorType : std::uint8_t {
    kBootRecord = 0,
    kPrimary = 1,
    kSupplementary = 2,  // Joliet, and the enhanced descriptor (version 2)
    kPartition = 3,
    kTerminator = 255,
};

// A boot record's boot system identifier, and the one of El Torito.
inline constexpr std::size_t kBootSystemOffset = 7;
inline constexpr std::string_view kElToritoSystem = "EL TORITO SPECIFICATION";

enum FileFlag : std::uint8_t {
    kHidden = 0x01,
    kDirectory = 0x02,
    kAssociated = 0x04,
    kMultiExtent = 0x80,
};

// ------------------------------------------------------------- dates --
void put_recording_time(std::uint8_t* p, std::int64_t unix_seconds);  // 7 bytes, UTC
void put_volume_time(std::uint8_t* p, std::int64_t unix_seconds);     // 17 bytes, UTC
void put_volume_time_unset(std::uint8_t* p);                          // "not specified"
// Seconds since the epoch that a date records; nullopt when none is recorded
// or the fields make no date.
std::optional<std::int64_t> recording_time(const std::uint8_t* p);  // 7 bytes
std::optional<std::int64_t> volume_time(const std::uint8_t* p);     // 17 bytes

// ------------------------------------------------- directory records --
inline constexpr std::size_t kRecordFixedBytes = 33;
inline constexpr std::size_t kRootRecordBytes = 34;
inline constexpr std::size_t kMaxRecordBytes = 254;  // records are kept even-sized

// Bytes of the identifier and its pad byte (one 0x00 when the length is even).
inline std::size_t identifier_area(std::size_t identifier_length)
{
    return identifier_length + (identifier_length % 2 == 0 ? 1 : 0);
}
// Whole record, kept even.
inline std::size_t record_size(std::size_t identifier_length, std::size_t system_use_length)
{
    const std::size_t n = kRecordFixedBytes + identifier_area(identifier_length) + system_use_length;
    return n + (n % 2);
}

struct RecordView {
    std::size_t length = 0;  // LEN_DR
    std::uint8_t ear_length = 0;
    std::uint32_t extent = 0;
    std::uint32_t data_length = 0;
    std::uint8_t flags = 0;
    std::optional<std::int64_t> time;  // the recording date
    std::string_view identifier;  // raw bytes, inside the buffer given to decode_record
    const std::uint8_t* system_use = nullptr;
    std::size_t system_use_length = 0;
};

// Decodes the record at p, of which `room` bytes are readable: up to the end
// of its sector, as no record runs into the next. Returns nullopt when p
// holds a zero length byte (no more records in this sector); throws
// ImageLibraryInvalidInput when the record is malformed or overruns `room`.
std::optional<RecordView> decode_record(const std::uint8_t* p, std::size_t room);

// Whether the bytes at p (`room` of them readable) hold a whole directory
// record that is sound in itself: every number it records in both byte
// orders agrees, its recording date is one (or none), its reserved flags are
// clear and its identifier fits. Bytes that are not a record pass this only
// by rare chance: it tells records hidden where no record should begin.
bool is_sound_record(const std::uint8_t* p, std::size_t room);

struct RecordFields {
    std::uint32_t extent = 0;
    std::uint32_t data_length = 0;
    std::int64_t time = 0;
    std::uint8_t flags = 0;
    std::string_view identifier;
    std::string_view system_use;
};
// Writes record_size(identifier, system_use) bytes at p.
void encode_record(std::uint8_t* p, const RecordFields& fields);

// The identifiers of "." and "..".
inline constexpr std::string_view kDotIdentifier{"\0", 1};
inline constexpr std::string_view kDotDotIdentifier{"\1", 1};

// ------------------------------------------------ volume descriptors --
struct VolumeDescriptor {
    std::uint8_t type = kPrimary;
    std::uint8_t version = 1;
    std::uint8_t file_structure_version = 1;
    std::array<std::uint8_t, 32> escape_sequences{};
    std::string system_identifier;      // 32 bytes as recorded
    std::string volume_identifier;      // 32
    std::string volume_set_identifier;  // 128
    std::string publisher_identifier;   // 128
    std::string preparer_identifier;    // 128
    std::string application_identifier; // 128
    std::string copyright_file;         // 37
    std::string abstract_file;          // 37
    std::string bibliographic_file;     // 37
    std::uint32_t space_size = 0;
    std::uint16_t logical_block_size = 2048;
    std::uint32_t path_table_size = 0;
    std::uint32_t l_path_table = 0;
    std::uint32_t m_path_table = 0;
    std::array<std::uint8_t, kRootRecordBytes> root_record{};
    std::int64_t time = 0;  // creation, modification and effective date
};

// What a reader takes from a descriptor of 2048 bytes: the fields of a
// primary descriptor that the library shows, and the escape sequences and
// the root record of any.
PrimaryVolumeDescriptor decode_primary_fields(const std::uint8_t* sector);
std::array<std::uint8_t, 32> decode_escape_sequences(const std::uint8_t* sector);
std::array<std::uint8_t, kRootRecordBytes> decode_root_record(const std::uint8_t* sector);
// Encodes a type 1 or 2 descriptor into 2048 bytes.
void encode_volume_descriptor(std::uint8_t* sector, const VolumeDescriptor& vd);
void encode_terminator(std::uint8_t* sector);

// True when the sector starts with a descriptor header ("CD001").
bool is_descriptor(const std::uint8_t* sector);

// Joliet escape sequences: UCS-2 level 1, 2 and 3.
std::optional<int> joliet_level(const std::array<std::uint8_t, 32>& escapes);
std::array<std::uint8_t, 32> joliet_escapes(int level);

// ------------------------------------------------------- path tables --
inline std::size_t path_table_record_size(std::size_t identifier_length)
{
    return 8 + identifier_length + (identifier_length % 2);
}
void encode_path_table_record(std::uint8_t* p, std::string_view identifier, std::uint32_t extent,
                              std::uint16_t parent_number, bool big_endian);

// ------------------------------------------------------- sort orders --
// ECMA-119 9.3: name, then extension, each padded with spaces; versions
// descending. Used for ISO identifiers.
bool iso_identifier_less(std::string_view a, std::string_view b);
// The same rule on the 16-bit units of Joliet identifiers.
bool joliet_identifier_less(std::string_view a, std::string_view b);

}  // namespace isolib::ecma119
