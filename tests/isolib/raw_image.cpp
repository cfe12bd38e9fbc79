/*
 * Decodes and patches ISO 9660 structures in an image held in one string. A caller finds a volume
 * descriptor by scanning from sector 16, passes its sector number on to read the root record or a
 * path table, and goes down the tree by handing folder records back to directory(). Nothing is
 * remembered between calls, so the string is the whole state. Ranges go through one bounds check
 * that throws std::runtime_error.
 */
#include "raw_image.h"

#include <stdexcept>

namespace isotest::raw {
namespace {

// Subtracts instead of adding, because at + length could wrap around for a huge length. In a
// 4096-byte image, offset 4090 leaves 6 bytes: length 6 passes and length 8 throws.
void need(const std::string& image, std::size_t at, std::size_t length)
{
    if (at > image.size() || length > image.size() - at)
        throw std::runtime_error("bytes " + std::to_string(at) + "+" + std::to_string(length) + " lie past the image");
}

// Checks no bounds, so callers run need() first. The cast keeps a byte such as 0xFF at 255 where
// char is signed.
std::uint8_t byte(const std::string& image, std::size_t at) { return std::uint8_t(image[at]); }

std::vector<PathTableRecord> path_table(const std::string& image, std::uint32_t sector, bool big_endian)
{
    const std::size_t descriptor = std::size_t(sector) * kSector;
    need(image, descriptor, kSector);
    const std::uint32_t size = le32(image, descriptor + 132);
    const std::uint32_t location = big_endian ? be32(image, descriptor + 148) : le32(image, descriptor + 140);
    const std::size_t start = std::size_t(location) * kSector;
    need(image, start, size);
    std::vector<PathTableRecord> records;
    for (std::size_t at = start; at < start + size;) {
        // The fixed 8 bytes are checked first, since the identifier's length has to be read from
        // them before its own range can be checked.
        need(image, at, 8);
        const std::size_t length = byte(image, at);
        if (length == 0) throw std::runtime_error("a path table record has no identifier");
        need(image, at + 8, length);
        PathTableRecord r;
        r.extent = big_endian ? be32(image, at + 2) : le32(image, at + 2);
        r.parent = big_endian ? be16(image, at + 6) : le16(image, at + 6);
        r.identifier = image.substr(at + 8, length);
        records.push_back(r);
        // An odd identifier is followed by a pad byte: length 1 advances by 10, length 4 by 12.
        at += 8 + length + length % 2;
    }
    return records;
}

}  // namespace

std::uint16_t le16(const std::string& image, std::size_t at)
{
    need(image, at, 2);
    return std::uint16_t(byte(image, at) | byte(image, at + 1) << 8);
}

std::uint32_t le32(const std::string& image, std::size_t at)
{
    return std::uint32_t(le16(image, at)) | std::uint32_t(le16(image, at + 2)) << 16;
}

std::uint16_t be16(const std::string& image, std::size_t at)
{
    need(image, at, 2);
    return std::uint16_t(byte(image, at) << 8 | byte(image, at + 1));
}

std::uint32_t be32(const std::string& image, std::size_t at)
{
    return std::uint32_t(be16(image, at)) << 16 | std::uint32_t(be16(image, at + 2));
}

std::uint32_t primary_descriptor(const std::string& image)
{
    // The loop needs no upper limit: an image without a terminator (type 255) ends it when need()
    // throws at the end of the bytes.
    for (std::uint32_t sector = 16;; ++sector) {
        need(image, std::size_t(sector) * kSector, 7);
        const std::uint8_t type = byte(image, std::size_t(sector) * kSector);
        if (type == 1) return sector;
        if (type == 255) throw std::runtime_error("no primary volume descriptor");
    }
}

std::uint32_t joliet_descriptor(const std::string& image)
{
    for (std::uint32_t sector = 16;; ++sector) {
        const std::size_t at = std::size_t(sector) * kSector;
        need(image, at, kSector);
        const std::uint8_t type = byte(image, at);
        // 0 cannot be mistaken for a descriptor, as the scan starts at sector 16.
        if (type == 255) return 0;
        const std::string escapes = image.substr(at + 88, 3);
        // Type 2 alone is not enough, because an ISO 9660:1999 enhanced descriptor has that type
        // too; the escape sequence marks Joliet.
        if (type == 2 && (escapes == "%/@" || escapes == "%/C" || escapes == "%/E")) return sector;
    }
}

Record root_of(const std::string& image, std::uint32_t sector)
{
    const std::size_t at = std::size_t(sector) * kSector + 156;
    // 33 fixed bytes and a one-byte identifier. The system use fields of the result stay 0.
    need(image, at, 34);
    Record r;
    r.at = at;
    r.length = byte(image, at);
    r.extent = le32(image, at + 2);
    r.size = le32(image, at + 10);
    r.flags = byte(image, at + 25);
    r.identifier = image.substr(at + 33, 1);
    return r;
}

std::vector<Record> directory(const std::string& image, const Record& folder)
{
    const std::size_t start = std::size_t(folder.extent) * kSector;
    need(image, start, folder.size);
    std::vector<Record> records;
    std::size_t at = start;
    while (at < start + folder.size) {
        const std::size_t length = byte(image, at);
        if (length == 0) {  // the rest of this sector is unused
            // Rounds up to the next sector: from byte 42960, in sector 20, to 43008.
            at = (at / kSector + 1) * kSector;
            continue;
        }
        const std::string where = "the record at byte " + std::to_string(at);
        if (length < 34) throw std::runtime_error(where + " is " + std::to_string(length) + " bytes long");
        // Compares the sectors of the first and last byte: at offset 2000, 48 bytes end at 2047
        // and pass, 60 bytes do not.
        if (at / kSector != (at + length - 1) / kSector) throw std::runtime_error(where + " crosses a sector");
        const std::size_t identifier_length = byte(image, at + 32);
        if (33 + identifier_length > length)
            throw std::runtime_error(where + " has an identifier past its end");
        Record r;
        r.at = at;
        r.length = length;
        r.extent = le32(image, at + 2);
        r.size = le32(image, at + 10);
        r.flags = byte(image, at + 25);
        r.identifier = image.substr(at + 33, identifier_length);
        // An even identifier gets a pad byte: length 1 puts the area at 34, length 12 at 46.
        r.system_use_at = at + 33 + identifier_length + (identifier_length % 2 == 0 ? 1 : 0);
        // A record may end before the pad byte; the comparison keeps the unsigned subtraction from
        // wrapping.
        r.system_use_length = r.system_use_at < at + length ? at + length - r.system_use_at : 0;
        records.push_back(r);
        at += length;
    }
    return records;
}

std::vector<PathTableRecord> l_path_table(const std::string& image, std::uint32_t sector)
{
    return path_table(image, sector, false);
}

std::vector<PathTableRecord> m_path_table(const std::string& image, std::uint32_t sector)
{
    return path_table(image, sector, true);
}

void damage_root(std::string& image, std::uint32_t sector, RootDamage damage)
{
    const std::size_t root = std::size_t(sector) * kSector + 156;
    need(image, root, 34);
    // Writes both halves, so the damaged value is consistent: 0x7F0000 puts 0x7F at bytes 2 and 5
    // of the field.
    const auto put_both32 = [&](std::size_t at, std::uint32_t value) {
        for (std::size_t i = 0; i < 4; ++i) {
            image[at + i] = char(value >> (8 * i));
            image[at + 7 - i] = char(value >> (8 * i));
        }
    };
    switch (damage) {
    case RootDamage::cleared: image[root] = 0; break;
    case RootDamage::not_a_folder: image[root + 25] = char(byte(image, root + 25) & ~0x02); break;
    case RootDamage::no_records: put_both32(root + 10, 0); break;
    case RootDamage::beyond_end: put_both32(root + 2, 0x7F0000); break;
    }
}

void drop_path_tables(std::string& image, std::uint32_t sector)
{
    const std::size_t descriptor = std::size_t(sector) * kSector;
    need(image, descriptor, kSector);
    // The 16 bytes hold four locations: type L, its optional copy, type M and its optional copy.
    // The table size at 132 stays.
    image.replace(descriptor + 140, 16, 16, '\0');
}

void lead_path_tables_to(std::string& image, std::uint32_t sector, std::uint32_t extent)
{
    const std::size_t descriptor = std::size_t(sector) * kSector;
    need(image, descriptor, kSector);
    for (const bool big_endian : {false, true}) {
        const std::size_t table =
            std::size_t(big_endian ? be32(image, descriptor + 148) : le32(image, descriptor + 140)) * kSector;
        need(image, table, 8);
        // Both tables get the same number in their own byte order: 0x123 becomes 23 01 00 00 in
        // type L and 00 00 01 23 in type M.
        for (std::size_t i = 0; i < 4; ++i)
            image[table + 2 + (big_endian ? 3 - i : i)] = char(extent >> (8 * i));
    }
}

}  // namespace isotest::raw
