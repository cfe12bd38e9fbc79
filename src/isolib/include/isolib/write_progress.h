// What the progress of ImageLibrary::write() counts. Its TransferControl's
// progress(done, total) goes from 0 to `total`, which is
// - kWriteEntryWork for each entry of each of the image's trees (roots
//   included): the layout before the file data, counted a quarter as the
//   entry is laid out, a quarter as its records are encoded and half as
//   they are written, with a report at least every kWriteReportEntries
//   entries of each of these steps;
// - the bytes of the file data, and kWriteFileWork for each file with data:
//   the work of reaching a file, which makes the larger part of writing many
//   small files, so that their write moves the bar as large files move it by
//   their bytes. A small file's work is counted half once it is read and
//   half once it is written, a larger file's share when its copy has ended.
// Header only, so the library and the program share one definition.
#pragma once

#include <cstdint>

namespace isolib {

inline constexpr std::uint64_t kWriteEntryWork = 4 * 1024;
inline constexpr std::uint64_t kWriteReportEntries = 1024;
inline constexpr std::uint64_t kWriteFileWork = 16 * 1024;

}  // namespace isolib
