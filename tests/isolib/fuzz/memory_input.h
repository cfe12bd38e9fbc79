// Opening the image that a fuzz input describes in the compact form
// (compact_image.h), read by the library from memory.
#pragma once

#include "isolib/isolib.h"

#include <cstddef>
#include <cstdint>

namespace memory_input {

enum class Opened {
    yes,
    refused,    // the library's answer to a bad image
    too_large,  // beyond the compact form's limit: an input not worth keeping
};

Opened open(isolib::ImageLibrary& lib, const std::uint8_t* data, std::size_t size);

}  // namespace memory_input
