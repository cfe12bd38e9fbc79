// Lays out a new image and writes it: volume descriptors, path tables,
// directories and continuation areas of every tree, then each file's data
// once, into a temporary file beside the output that replaces the output
// only when it is complete.
#pragma once

#include "isolib/isolib.h"

#include <cstdint>
#include <string>

namespace isolib {

class NewImage;

void write_image(NewImage& image, const std::string& path, std::uint64_t section_size,
                 const TransferControl& control);

}  // namespace isolib
