// A second, strict reading of the ISO 9660 structures of an image held in
// memory, apart from the library: volume descriptors, directory records and
// path tables. Tests use it to check what the writer laid down and to change
// single fields of an image by hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace isotest::raw {

std::uint16_t le16(const std::string& image, std::size_t at);
std::uint32_t le32(const std::string& image, std::size_t at);
std::uint16_t be16(const std::string& image, std::size_t at);
std::uint32_t be32(const std::string& image, std::size_t at);

inline constexpr std::size_t kSector = 2048;

struct Record {
    std::size_t at = 0;        // byte offset of the record in the image
    std::size_t length = 0;    // LEN_DR
    std::uint32_t extent = 0;  // little-endian halves
    std::uint32_t size = 0;
    std::uint8_t flags = 0;
    std::string identifier;
    std::size_t system_use_at = 0;  // byte offset of the system use area
    std::size_t system_use_length = 0;

    bool is_dir() const { return (flags & 0x02) != 0; }
    bool is_dot_or_dotdot() const { return identifier.size() == 1 && std::uint8_t(identifier[0]) <= 1; }
};

// Sectors of the primary volume descriptor and of the Joliet supplementary
// descriptor (0 when there is none).
std::uint32_t primary_descriptor(const std::string& image);
std::uint32_t joliet_descriptor(const std::string& image);

// The root record held in the volume descriptor at `sector`.
Record root_of(const std::string& image, std::uint32_t sector);

// Every record of a directory, "." and ".." included. Throws
// std::runtime_error, naming the place, when a record is shorter than its
// fixed part, its identifier runs past its end, or it crosses a sector.
std::vector<Record> directory(const std::string& image, const Record& folder);

// One record of a path table.
struct PathTableRecord {
    std::string identifier;
    std::uint32_t extent = 0;
    std::uint16_t parent = 0;
    bool operator==(const PathTableRecord&) const = default;
};
// The type L (little-endian) and type M (big-endian) path tables named by
// the volume descriptor at `sector`.
std::vector<PathTableRecord> l_path_table(const std::string& image, std::uint32_t sector);
std::vector<PathTableRecord> m_path_table(const std::string& image, std::uint32_t sector);

// Changes the root record held in the volume descriptor at `sector`, as a
// damaged image holds it.
enum class RootDamage {
    cleared,      // the record's length byte is 0: no record at all
    not_a_folder, // the directory flag is cleared
    no_records,   // the data length is 0
    beyond_end,   // the extent lies far past the end of the image
};
void damage_root(std::string& image, std::uint32_t sector, RootDamage damage);
// Takes the path tables away from the volume descriptor at `sector`: their
// locations become 0, so that they name no root folder either.
void drop_path_tables(std::string& image, std::uint32_t sector);
// Makes the first record of both path tables of the volume descriptor at
// `sector` (the record of the root folder) lead to `extent`.
void lead_path_tables_to(std::string& image, std::uint32_t sector, std::uint32_t extent);

}  // namespace isotest::raw
