// Fuzz builds only (configured with -DVARDEX_FUZZ=ON; the shipped library has
// none of this): an image that lies in memory, so that a fuzz target hands
// each input to the library without writing it into a file first, and a
// write into memory that can be opened again without a file.
#pragma once

#include "isolib/isolib.h"

#include <cstddef>
#include <cstdint>

namespace isolib::fuzz {

// Recorded bytes of the memory image from `offset` on; every byte that no run
// covers reads as zero.
struct MemoryRun {
    std::uint64_t offset = 0;
    const std::uint8_t* data = nullptr;
    std::size_t length = 0;
};

// The path that open() reads the memory image from.
inline constexpr const char* kMemoryImagePath = "/fuzz/memory-image";

// The path that write() writes into memory instead of a file: open() of it
// reads the image written there last.
inline constexpr const char* kMemoryOutputPath = "/fuzz/written-image";

// Makes the memory image `size` bytes long, holding `runs` (sorted by offset,
// not overlapping, each inside the size). The bytes stay the caller's and must
// outlive every image opened from them.
ISOLIB_API void set_memory_image(std::uint64_t size, const MemoryRun* runs, std::size_t count);

}  // namespace isolib::fuzz
