// libFuzzer target: opens the image that the input describes in its compact
// form (compact_image.h), read from memory, and walks every tree it has.
// Anything but a library error (a crash, a hang, a sanitizer report) is a bug.
#include "isolib/fuzz/compact_image.h"
#include "isolib/fuzz/image_walk.h"
#include "isolib/fuzz_memory_image.h"
#include "isolib/isolib.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {
constexpr int kFilesToRead = 8;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto image = compact_image::decode(data, size);
    if (!image) return -1;  // too large: not worth keeping
    isolib::fuzz::set_memory_image(image->size, image->runs.data(), image->runs.size());
    const std::unique_ptr<isolib::ImageLibrary> lib(isolib_create());
    try {
        lib->open(isolib::fuzz::kMemoryImagePath);
    } catch (const isolib::ImageLibraryError&) {
        return 0;
    }
    image_walk::walk_every_tree(*lib, kFilesToRead);
    return 0;
}
