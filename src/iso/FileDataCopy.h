// The data of a written file: copied from another file, and its time.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

namespace safe_files {

// Gives the open file `fd` the modification time `seconds` (since the
// epoch); its access time stays. A file system that keeps no such time is
// left as it is.
void set_modification_time(int fd, std::int64_t seconds);

// Copies everything from the current offset of `source` to `target` and
// returns the bytes copied; `advanced` (when given) learns the bytes of each
// chunk copied. A failure names the file that failed, by `source_name` or
// `target_name`. Throws std::runtime_error.
std::int64_t copy_file_data(int source, int target, const QString& source_name, const QString& target_name,
                            const std::function<void(std::uint64_t bytes)>& advanced = {});

}  // namespace safe_files
