/*
 * Recognises zisofs data and decompresses it block by block. A Marker, taken from a Rock Ridge
 * entry or from the data's own header, gives the content size, header length and block size, and
 * from these follows where the table of block pointers ends. A marker can describe forms that
 * cannot be decompressed, so callers ask readable() before going on to inflate. There check_start
 * compares marker and stored header, the whole pointer table is tested, and only then do blocks
 * pass through one zlib stream to the sink.
 */
#include "zisofs.h"

#include "bytes.h"
#include "damage.h"
#include "isolib/isolib.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>
#include <zlib.h>

namespace isolib::zisofs {

namespace {

using bytes::both32;
using bytes::le32;
using bytes::le64;

constexpr std::array<std::uint8_t, 8> kMagic = {0x37, 0xE4, 0x53, 0x96, 0xC9, 0xDB, 0xD6, 0x07};
constexpr std::array<std::uint8_t, 8> kMagicVersion2 = {0xEF, 0x22, 0x55, 0xA1, 0xBC, 0x1B, 0x95, 0xA0};
constexpr std::size_t kFixedHeaderBytes = 16;  // magic, size, header words, block size, reserved
// Block sizes are powers of two from 1 << 15 = 32768 to 1 << 17 = 131072 bytes.
constexpr std::uint8_t kSmallestBlockLog2 = 15;
constexpr std::uint8_t kLargestBlockLog2 = 17;

// A 64-bit size as far as a file can have it; beyond that it tells nothing.
std::optional<std::uint64_t> size64(const std::uint8_t* p)
{
    const std::uint64_t size = le64(p);
    // Callers treat a missing size as 0, and the limit keeps the rounding up in block_count from
    // overflowing.
    if (size > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return size;
}

// How many blocks the content that `marker` gives takes (its block size
// one a writer uses).
std::uint64_t block_count(const Marker& marker)
{
    const std::uint64_t block_size = std::uint64_t(1) << marker.block_log2;
    // Rounds up, so a partly filled last block counts: 100000 bytes in blocks of 32768 give 132767
    // / 32768 = 4. No content gives no blocks.
    return (marker.size.value_or(0) + block_size - 1) / block_size;
}

// Where the table of blocks of data marked `marker` ends: after the header,
// one pointer for each block and one for the end of the last.
std::uint64_t table_end(const Marker& marker)
{
    // With 4 header words and the 4 blocks of 100000 bytes, the table ends at 16 + 5 * 4 = 36.
    return std::uint64_t(marker.header_words) * 4 + (block_count(marker) + 1) * 4;
}

[[noreturn]] void damaged(const std::string& name, const std::string& what)
{
    // Qualified because this function hides the library's own damaged inside this namespace.
    isolib::damaged("the compressed data of " + name + " " + what);
}

// One zlib stream, reset for every block.
class Inflater {
public:
    Inflater()
    {
        // The zero-initialised stream_ makes zlib use its default allocator. inflateEnd releases
        // what is allocated here, so a copy would free it twice; hence copying is deleted.
        if (inflateInit(&stream_) != Z_OK) throw ImageLibraryInternalError("Cannot start decompressing file data");
    }
    ~Inflater() { inflateEnd(&stream_); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // True when `in` is one whole zlib stream of exactly out_length bytes.
    bool block(const std::uint8_t* in, std::size_t in_length, std::uint8_t* out, std::size_t out_length)
    {
        if (inflateReset(&stream_) != Z_OK) return false;
        stream_.next_in = const_cast<Bytef*>(in);
        // The narrowing loses nothing: inflate limits the stored length to compressBound of a
        // block and the content to one block.
        stream_.avail_in = uInt(in_length);
        stream_.next_out = out;
        stream_.avail_out = uInt(out_length);
        // The leading :: picks zlib's function over the inflate of this namespace.
        int result = ::inflate(&stream_, Z_FINISH);
        // Output can be full before zlib has read the end mark and checksum. One spare byte lets
        // it finish; if that byte gets filled, the stream holds more than the block should.
        if ((result == Z_OK || result == Z_BUF_ERROR) && stream_.avail_out == 0) {
            // Full: the stream must end here, with no byte more.
            std::uint8_t extra = 0;
            stream_.next_out = &extra;
            stream_.avail_out = 1;
            result = ::inflate(&stream_, Z_FINISH);
            if (stream_.avail_out == 0) return false;
        }
        // Z_STREAM_END means the checksum matched too, and total_out catches a stream that ends
        // early.
        return result == Z_STREAM_END && stream_.total_out == out_length;
    }

private:
    z_stream stream_{};
};

}  // namespace

bool Marker::readable() const
{
    // Entries with the signature "Z2" and data of version 2 are still parsed into markers, but
    // fail here, so they can be described to the user.
    return signature == std::array{'Z', 'F'} && version == 1 && algorithm == std::array{'p', 'z'};
}

std::string Marker::why_unreadable() const
{
    if (readable()) return {};
    return "it is stored compressed in a form this program cannot read (" + description() + ")";
}

std::string Marker::description() const
{
    // A marker made from a header has no entry letters worth showing, so only the version is
    // named.
    if (from_data) return "zisofs version " + std::to_string(version) + " data";
    const auto text = [](const std::array<char, 2>& letters) {
        std::string shown;
        // Bytes from 0x80 up become '?' whether char is signed or not: negative values fail the
        // first test, large ones the second.
        for (const char c : letters) shown += (c >= 0x20 && c < 0x7F) ? c : '?';
        return shown;
    };
    return "\"" + text(signature) + "\" version " + std::to_string(version) + ", method \"" + text(algorithm) + "\"";
}

bool is_marker_signature(const std::uint8_t* entry)
{
    return (entry[0] == 'Z' && entry[1] == 'F') || (entry[0] == 'Z' && entry[1] == '2');
}

Marker parse_entry(const std::uint8_t* entry, std::size_t length)
{
    // Must come before the fixed offsets below are read.
    if (length < kEntryBytes) isolib::damaged("a compression entry is too short");
    Marker marker;
    marker.signature = {char(entry[0]), char(entry[1])};
    marker.version = entry[3];
    marker.algorithm = {char(entry[4]), char(entry[5])};
    marker.header_words = entry[6];
    marker.block_log2 = entry[7];
    // Version 1 records the size in both byte orders, version 2 in 64 bits.
    if (marker.version == 1) marker.size = both32(entry + 8);
    else if (marker.version == 2) marker.size = size64(entry + 8);
    return marker;
}

std::optional<Marker> marker_from_header(const std::uint8_t* data, std::size_t length)
{
    Marker marker;
    marker.signature = {'Z', 'F'};
    marker.from_data = true;
    if (length >= kFixedHeaderBytes && std::equal(kMagic.begin(), kMagic.end(), data)) {
        marker.version = 1;
        marker.algorithm = {'p', 'z'};
        marker.size = le32(data + 8);
        marker.header_words = data[12];
        marker.block_log2 = data[13];
        return marker;
    }
    // The 64-bit size at 12 ends at byte 20, so this header needs more bytes than the 16 of
    // version 1. The algorithm is left unset, as the version alone makes the marker unreadable.
    if (length >= kHeaderPeekBytes && std::equal(kMagicVersion2.begin(), kMagicVersion2.end(), data)) {
        marker.version = 2;
        marker.header_words = data[9];
        marker.block_log2 = data[11];
        marker.size = size64(data + 12);
        return marker;
    }
    return std::nullopt;
}

bool is_sound_start(const Marker& marker, const std::uint8_t* data, std::size_t length, std::uint64_t stored_size)
{
    // The block size is tested before table_end is called, because a shift by an unchecked byte of
    // up to 255 would be undefined.
    if (!marker.readable() || marker.block_log2 < kSmallestBlockLog2 || marker.block_log2 > kLargestBlockLog2)
        return false;
    const std::uint64_t size = marker.size.value_or(0);
    const std::size_t header_bytes = std::size_t(marker.header_words) * 4;
    // Empty content is refused here, though check_start accepts it when the header agrees.
    if (size == 0 || header_bytes < kFixedHeaderBytes) return false;
    const std::uint64_t blocks_begin = table_end(marker);
    if (blocks_begin > stored_size) return false;
    // The first block starts after the table, inside the data.
    if (length < header_bytes + 4) return true;
    // Too little data to hold the first pointer was accepted above, so this test only adds
    // certainty when the bytes are there.
    const std::uint64_t first_block = le32(data + header_bytes);
    return first_block >= blocks_begin && first_block <= stored_size;
}

void check_start(const Marker& marker, std::uint64_t stored_size, const StoredReader& read, const std::string& name)
{
    const std::uint64_t size = marker.size.value_or(0);
    // Stored data is checked against its mark even where the mark gives no
    // content: a mark of 0 bytes on data that holds some contradicts it.
    if (size == 0 && stored_size == 0) return;
    if (marker.block_log2 < kSmallestBlockLog2 || marker.block_log2 > kLargestBlockLog2)
        damaged(name, "names a block size no writer uses");
    if (std::size_t(marker.header_words) * 4 < kFixedHeaderBytes) damaged(name, "has a header too short to hold its facts");
    // This also covers the header read below: the table ends at byte 20 or later, so 16 bytes are
    // present.
    if (table_end(marker) > stored_size) damaged(name, "is shorter than its own table of blocks");

    std::array<std::uint8_t, kFixedHeaderBytes> header{};
    read(0, header.data(), header.size());
    if (!std::equal(kMagic.begin(), kMagic.end(), header.begin())) damaged(name, "does not start as compressed data does");
    // The block layout is worked out from the marker, so any difference from the header would put
    // the table or the blocks in the wrong place.
    if (le32(header.data() + 8) != size || header[12] != marker.header_words || header[13] != marker.block_log2)
        damaged(name, "contradicts its Rock Ridge entry");
}

void inflate(const Marker& marker, std::uint64_t stored_size, const StoredReader& read, const ContentSink& sink,
             const std::function<void()>& before_block, const std::string& name)
{
    check_start(marker, stored_size, read, name);
    const std::uint64_t size = marker.size.value_or(0);
    if (size == 0 && stored_size == 0) return;
    const std::size_t header_bytes = std::size_t(marker.header_words) * 4;
    const std::size_t block_size = std::size_t(1) << marker.block_log2;
    const std::uint64_t blocks = block_count(marker);

    // Holds (blocks + 1) * 4 bytes. check_start has shown that the table fits the stored data, so
    // a false size cannot demand more memory than that.
    std::vector<std::uint8_t> table(static_cast<std::size_t>(table_end(marker) - header_bytes));
    read(header_bytes, table.data(), table.size());
    // Pointers are 32-bit offsets from the start of the stored data, widened so that the
    // comparisons are made in 64 bits.
    const auto pointer = [&](std::uint64_t i) { return std::uint64_t(le32(table.data() + i * 4)); };
    const std::uint64_t most_per_block = compressBound(uLong(block_size));
    if (pointer(0) < table_end(marker)) damaged(name, "has a block inside its own table");
    // Tests the whole table before any content reaches the sink. Rising pointers, a first one
    // behind the table and a last one within stored_size together keep every block in bounds.
    for (std::uint64_t i = 0; i < blocks; ++i) {
        if (pointer(i + 1) < pointer(i)) damaged(name, "has its blocks out of order");
        if (pointer(i + 1) - pointer(i) > most_per_block) damaged(name, "has a block larger than any compressed block");
    }
    if (pointer(blocks) > stored_size) damaged(name, "runs past the end of the file's data");

    Inflater inflater;
    std::vector<std::uint8_t> in;
    std::vector<std::uint8_t> out(block_size);
    for (std::uint64_t i = 0; i < blocks; ++i) {
        before_block();
        // The last block holds only the rest: 100000 - 3 * 32768 = 1696 bytes.
        const std::size_t content = std::size_t(std::min<std::uint64_t>(block_size, size - i * block_size));
        const std::size_t stored = std::size_t(pointer(i + 1) - pointer(i));
        // Two equal pointers stand for a block of zeros. The sink gets a null pointer and the
        // length, and has to supply the zeros itself.
        if (stored == 0) {
            sink(nullptr, content);
            continue;
        }
        in.resize(stored);
        read(pointer(i), in.data(), stored);
        if (!inflater.block(in.data(), stored, out.data(), content))
            damaged(name, "has block " + std::to_string(i + 1) + " that does not decompress to its size");
        // The out buffer is reused for the next block, so the sink must use or copy the bytes
        // before it returns.
        sink(out.data(), content);
    }
}

}  // namespace isolib::zisofs
