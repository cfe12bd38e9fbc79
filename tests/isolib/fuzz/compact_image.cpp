/*
 * Turns a sector image into a stream of compact pieces and back. Both directions start at sector
 * 16 and count alike: the skipped sectors, then one sector for the piece itself. Decoding copies
 * no data; the runs it returns point into the caller's buffer, which must outlive them.
 */
#include "isolib/fuzz/compact_image.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace compact_image {

namespace {

constexpr std::size_t kHeadBytes = 4;
// Every run of zero sectors of an image within the limit fits one skip.
static_assert(kMaxSectors <= 0xFFFF);

std::uint16_t le16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }

void put_piece(std::string& out, std::uint32_t skip, const char* bytes, std::size_t length)
{
    out += char(skip & 0xFF);
    out += char(skip >> 8);
    out += char(length & 0xFF);
    out += char(length >> 8);
    out.append(bytes, length);
}

}  // namespace

std::optional<SparseImage> decode(const std::uint8_t* data, std::size_t size)
{
    SparseImage image;
    std::uint64_t sector = kFirstSector;
    std::size_t at = 0;
    while (at + kHeadBytes <= size) {
        sector += le16(data + at);
        // Clamped to one sector and to what is left of the input, so a run never reaches past the
        // buffer; bytes beyond 2048 are read as the next head.
        const std::size_t length = std::min<std::size_t>({le16(data + at + 2), kSectorSize, size - at - kHeadBytes});
        at += kHeadBytes;
        if (sector >= kMaxSectors) return std::nullopt;
        if (length > 0) image.runs.push_back({sector * kSectorSize, data + at, length});
        at += length;
        ++sector;
    }
    image.size = sector * kSectorSize;
    return image;
}

std::string encode(const std::string& image)
{
    const std::size_t sectors = (image.size() + kSectorSize - 1) / kSectorSize;
    if (sectors > kMaxSectors) throw std::invalid_argument("the image has more than " + std::to_string(kMaxSectors) + " sectors");
    std::string out;
    std::uint32_t zeros = 0;  // sectors of zeros since the last piece
    for (std::size_t s = kFirstSector; s < sectors; ++s) {
        const std::size_t begin = s * kSectorSize;
        std::size_t end = std::min(image.size(), begin + kSectorSize);
        while (end > begin && image[end - 1] == '\0') --end;
        // The last sector gets a piece even when it is all zeros, since decode takes the image's
        // size from the last piece.
        const bool last = s + 1 == sectors;
        if (end == begin && !last) {
            ++zeros;
            continue;
        }
        put_piece(out, zeros, image.data() + begin, end - begin);
        zeros = 0;
    }
    return out;
}

}  // namespace compact_image
