// The part of a new image before its file data, built in memory and then
// written. Only the sectors handed out to be filled in are written: the long
// runs left empty (the system area, the room below the UDF anchor, the room
// kept for the UDF metadata to align and grow) are never touched in memory
// and stay the zeros that the new file, made at its full length, reads as.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace isolib {

class MetadataArea {
public:
    static constexpr std::uint32_t kSectorSize = 2048;

    // The area of sectors [0, end).
    explicit MetadataArea(std::uint32_t end);
    ~MetadataArea();
    MetadataArea(const MetadataArea&) = delete;
    MetadataArea& operator=(const MetadataArea&) = delete;

    // Bytes of the whole area, zeros included.
    std::uint64_t size() const { return std::uint64_t(end_) * kSectorSize; }

    // The `bytes` bytes from the start of `sector` on, zeroed at first, to
    // fill in; they must lie inside the area.
    std::uint8_t* at(std::uint32_t sector, std::size_t bytes = kSectorSize);

    // Copies `length` bytes to the area from the start of `sector` on.
    void put(std::uint32_t sector, const std::uint8_t* data, std::size_t length);

    // Writes every sector handed out, each at its place of the file, in
    // writes of at most `piece` bytes (whole sectors, at least one), each
    // followed by written(its bytes).
    void write_to(int fd, std::size_t piece = SIZE_MAX,
                  const std::function<void(std::uint64_t bytes)>& written = {}) const;
    // The bytes write_to() writes.
    std::uint64_t bytes_to_write() const;

private:
    // Calls run(first, past) for each run of sectors that write_to() writes.
    template <class Run>
    void for_each_run(Run&& run) const;

    std::uint32_t end_;
    // Mapped zero pages: those never filled in are never touched.
    std::uint8_t* sectors_ = nullptr;
    std::size_t mapped_bytes_ = 0;  // at least size(): the pages may be an earlier area's
    std::vector<bool> handed_out_;
};

}  // namespace isolib
