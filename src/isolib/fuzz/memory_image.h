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
    // `keep` holds whatever the runs' bytes live in, when the image owns them.
    MemoryImage(std::uint64_t size, std::vector<MemoryRun> runs, std::shared_ptr<const void> keep = {});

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
    std::shared_ptr<const void> keep_;
};

// The memory image when path names it (the one set last, or the one written
// last), else null. An image opened from it keeps it, whatever is set or
// written afterwards.
std::shared_ptr<const MemoryImage> memory_image_for(const std::string& path);

// A write to kMemoryOutputPath goes into a file in memory, which becomes the
// image written last when the write is complete.
bool is_memory_output(const std::string& path);
int create_memory_output();
void keep_memory_output(int fd);

}  // namespace isolib::fuzz
