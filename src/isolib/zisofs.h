// Files stored compressed: the Rock Ridge "ZF" entry that marks them and the
// zisofs format of their data (a header, a table of block pointers, then
// each block of the file compressed on its own with zlib; a block of zeros
// is stored as nothing). Reading such a file yields its content, block by
// block; anything the data says is checked before it is used.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace isolib::zisofs {

inline constexpr std::size_t kEntryBytes = 16;

// What a "ZF" entry (or the "Z2" that some writers use for a newer form)
// says of a file's data; or, where no entry can be read, what the header at
// the start of the data says of itself.
struct Marker {
    std::array<char, 2> signature{}; // "ZF" or "Z2"
    std::uint8_t version = 0;
    std::array<char, 2> algorithm{}; // two letters; "pz" is zisofs
    std::uint8_t header_words = 0;   // the data's header, in 4-byte words
    std::uint8_t block_log2 = 0;     // the block size, as a power of two
    // The file's content, in bytes, where the form records it (every
    // readable form does).
    std::optional<std::uint64_t> size;
    bool from_data = false;          // told by the data's header

    // The form this library reads: "ZF", version 1, "pz".
    bool readable() const;
    // Empty for a readable form; else why the data cannot be read.
    std::string why_unreadable() const;
    // Names the form, as in "\"ZF\" version 2, method \"PZ\"", or "zisofs
    // version 2 data" for a form told by the data.
    std::string description() const;
};

// True for the signature of an entry that marks compressed data.
bool is_marker_signature(const std::uint8_t* entry);
// Reads the marker entry at `entry` (`length` bytes, its header included).
// A marker too short to read throws ImageLibraryInvalidInput.
Marker parse_entry(const std::uint8_t* entry, std::size_t length);

// How many bytes at the start of a file's data tell whether it is stored
// compressed, and in which form.
inline constexpr std::size_t kHeaderPeekBytes = 24;
// The marker the header at the start of stored data makes (`length` bytes of
// it at `data`): zisofs data of version 1 (readable) or 2; nullopt when the
// data does not start as either does.
std::optional<Marker> marker_from_header(const std::uint8_t* data, std::size_t length);

// True when `data` (`length` bytes of the start of `stored_size` bytes of
// stored data, whose header made `marker`) begins as a writer begins the
// zisofs data of a file in the form this library reads: a known block size,
// a content of at least one byte, and a table of blocks that fits the data.
// Where no record marks data as stored compressed, only such a start tells.
bool is_sound_start(const Marker& marker, const std::uint8_t* data, std::size_t length, std::uint64_t stored_size);

// Reads `length` bytes of the stored (compressed) data from `offset`.
using StoredReader = std::function<void(std::uint64_t offset, std::uint8_t* buffer, std::size_t length)>;
// Takes the next `length` bytes of content: `data`, or zeros when it is null.
using ContentSink = std::function<void(const std::uint8_t* data, std::size_t length)>;

// Checks the start of the stored data (`stored_size` bytes) of a file
// marked readable against its marker: the header a writer puts there, with
// the size, header length and block size the marker gives, and room for the
// table of blocks. Data that does not match throws ImageLibraryInvalidInput,
// with `name` (the file) in its text.
void check_start(const Marker& marker, std::uint64_t stored_size, const StoredReader& read, const std::string& name);

// Decompresses the stored data (`stored_size` bytes) of a file marked
// readable, handing its whole content (marker.size bytes) to `sink` in
// order, block by block. `before_block` runs before each block (to poll a
// cancel flag). Data that contradicts the marker or itself throws
// ImageLibraryInvalidInput, with `name` (the file) in its text.
void inflate(const Marker& marker, std::uint64_t stored_size, const StoredReader& read, const ContentSink& sink,
             const std::function<void()>& before_block, const std::string& name);

}  // namespace isolib::zisofs
