// What tells a file apart, as the file system sees it: another file put at
// its path, or the same file changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t mtime_seconds = 0;
    std::int64_t mtime_nanoseconds = 0;

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of the file at `path` (a link followed); nullopt when it cannot be looked at.
std::optional<FileStamp> file_stamp(const std::string& path);
