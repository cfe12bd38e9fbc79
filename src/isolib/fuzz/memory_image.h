// The library's side of the memory image of fuzz builds (see
// isolib/fuzz_memory_image.h): the image file reads it instead of a file.
#pragma once

#include "isolib/fuzz_memory_image.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace isolib {
struct CopyPacer;
}

namespace isolib::fuzz {

class MemoryImage {
public:
    MemoryImage(std::uint64_t size, std::vector<MemoryRun> runs);

    std::uint64_t size() const { return size_; }
    // Reads [offset, offset + length), which the caller has checked lies inside.
    void read(std::uint64_t offset, void* buffer, std::size_t length) const;
    // Writes [offset, offset + length), checked like read(), to out_fd at
    // out_offset, or appends it at out_fd's offset.
    void copy_to(std::uint64_t offset, std::uint64_t length, int out_fd, const CopyPacer& pacer,
                 std::optional<std::uint64_t> out_offset) const;

private:
    std::uint64_t size_ = 0;
    std::vector<MemoryRun> runs_;
};

// The memory image when path names it, else null. An image opened from it
// keeps it, whatever set_memory_image() does afterwards.
std::shared_ptr<const MemoryImage> memory_image_for(const std::string& path);

}  // namespace isolib::fuzz
