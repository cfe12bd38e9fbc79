// libFuzzer target: opens the image that the input describes in its compact
// form (compact_image.h), read from memory, and walks every tree it has.
// Anything but a library error (a crash, a hang, a sanitizer report) is a bug.
#include "isolib/fuzz/image_walk.h"
#include "isolib/fuzz/memory_input.h"
#include "isolib/isolib.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {
constexpr int kFilesToRead = 8;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::unique_ptr<isolib::ImageLibrary> lib(isolib_create());
    const memory_input::Opened opened = memory_input::open(*lib, data, size);
    if (opened == memory_input::Opened::yes) image_walk::walk_every_tree(*lib, kFilesToRead);
    return opened == memory_input::Opened::too_large ? -1 : 0;
}
