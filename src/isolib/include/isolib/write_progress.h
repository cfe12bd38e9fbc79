// What the progress of ImageLibrary::write() counts. Its TransferControl's
// progress(done, total) goes from the bytes of the image's metadata to
// `total`, which is the bytes of the image plus kWriteFileWork for each file
// with data: the work of reaching a file, which makes the larger part of
// writing many small files, so that their write moves the bar as large
// files move it by their bytes. A file's share is counted when its copy has
// ended. Header only, so the library and the program share one definition.
#pragma once

#include <cstdint>

namespace isolib {

inline constexpr std::uint64_t kWriteFileWork = 16 * 1024;

}  // namespace isolib
