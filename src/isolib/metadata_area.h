// The part of a new image before its file data, built in memory and then
// written. The structures from the first path table on lie together; the few
// sectors before them (volume descriptors, UDF volume structures, the first
// UDF anchor) are held one by one. What lies between those is never held nor
// written: the system area and the room below the UDF anchor stay the zeros
// that the new file, made at its full length, reads as. So do long runs of
// sectors left empty among the packed ones (the room kept for the UDF
// metadata to align and grow): their memory is never touched and they are
// not written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

namespace isolib {

class MetadataArea {
public:
    static constexpr std::uint32_t kSectorSize = 2048;

    // The area of sectors [0, end), packed from `packed_first` on.
    MetadataArea(std::uint32_t packed_first, std::uint32_t end);

    // Bytes of the whole area, zeros included.
    std::uint64_t size() const { return std::uint64_t(end_) * kSectorSize; }

    // The sector to fill in, zeroed at first. Structures that take several
    // sectors go on into the next ones; they lie in the packed part.
    std::uint8_t* at(std::uint32_t sector);

    // Copies `length` bytes to the area from the start of `sector` on.
    void put(std::uint32_t sector, const std::uint8_t* data, std::size_t length);

    // Writes every sector filled in, each at its place of the file.
    void write_to(int fd) const;

private:
    using Sector = std::array<std::uint8_t, kSectorSize>;

    struct Free {
        void operator()(std::uint8_t* p) const { std::free(p); }
    };

    std::uint32_t packed_first_;
    std::uint32_t end_;
    // Zeroed by the allocator: pages of it that are never filled in are
    // never touched.
    std::unique_ptr<std::uint8_t[], Free> packed_;
    std::map<std::uint32_t, Sector> loose_;
};

}  // namespace isolib
