/*
 * Decodes the input, hands its size and runs over as the memory image, then opens the path
 * reserved for it.
 */
#include "isolib/fuzz/memory_input.h"

#include "isolib/fuzz/compact_image.h"
#include "isolib/fuzz_memory_image.h"

namespace memory_input {

Opened open(isolib::ImageLibrary& lib, const std::uint8_t* data, std::size_t size)
{
    const auto image = compact_image::decode(data, size);
    if (!image) return Opened::too_large;
    isolib::fuzz::set_memory_image(image->size, image->runs.data(), image->runs.size());
    try {
        lib.open(isolib::fuzz::kMemoryImagePath);
        return Opened::yes;
    } catch (const isolib::ImageLibraryError&) {
        // Only library errors count as a refusal; other exceptions reach the caller.
        return Opened::refused;
    }
}

}  // namespace memory_input
