// The part of a new image before its file data, built in memory and then
// written. Long runs of sectors left empty (the system area, the room below
// the UDF anchor, the room kept for the UDF metadata to align and grow) are
// never touched in memory and not written: they stay the zeros that the new
// file, made at its full length, reads as.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace isolib {

class MetadataArea {
public:
    static constexpr std::uint32_t kSectorSize = 2048;

    // The area of sectors [0, end).
    explicit MetadataArea(std::uint32_t end);

    // Bytes of the whole area, zeros included.
    std::uint64_t size() const { return std::uint64_t(end_) * kSectorSize; }

    // The sector to fill in, zeroed at first. Structures that take several
    // sectors go on into the next ones.
    std::uint8_t* at(std::uint32_t sector);

    // Copies `length` bytes to the area from the start of `sector` on.
    void put(std::uint32_t sector, const std::uint8_t* data, std::size_t length);

    // Writes every sector filled in, each at its place of the file.
    void write_to(int fd) const;

private:
    struct Free {
        void operator()(std::uint8_t* p) const { std::free(p); }
    };

    std::uint32_t end_;
    // Zeroed by the allocator: pages of it that are never filled in are
    // never touched.
    std::unique_ptr<std::uint8_t[], Free> sectors_;
};

}  // namespace isolib
