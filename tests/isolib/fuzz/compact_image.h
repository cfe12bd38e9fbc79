// The compact form of a fuzz input: the image's sectors from 16 on (the
// harness supplies the empty system area before them), each one stored as
// its leading bytes, the rest of it being zeros, and sectors of zeros only
// as a count. An image of a few hundred sectors with little in each becomes
// a few kilobytes that the fuzzer can mutate as a whole.
//
//   input := piece*
//   piece := skip:u16le length:u16le bytes[length]
//
// A piece skips `skip` sectors of zeros, then stores `length` bytes (at most
// one sector) at the start of the next sector. The image ends with the
// sector of the last piece, so a UDF anchor stored last lies in the last
// sector; a piece cut short by the end of the input keeps what it has.
#pragma once

#include "isolib/fuzz_memory_image.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace compact_image {

inline constexpr std::uint32_t kSectorSize = 2048;
inline constexpr std::uint32_t kFirstSector = 16;
// Images of more sectors are refused: every image structure fits well below
// (the seeds take at most 512), and the work of a run grows with the image,
// as a folder or a file may claim all of it.
inline constexpr std::uint32_t kMaxSectors = 2048;

// An image as the library reads it from memory: its runs point into the input.
struct SparseImage {
    std::uint64_t size = 0;
    std::vector<isolib::fuzz::MemoryRun> runs;
};

// The image an input describes; nullopt when it would be larger than kMaxSectors.
std::optional<SparseImage> decode(const std::uint8_t* data, std::size_t size);

// The compact form of a whole image; its system area is left out.
std::string encode(const std::string& image);

}  // namespace compact_image
