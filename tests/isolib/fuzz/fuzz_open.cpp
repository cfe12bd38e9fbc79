// libFuzzer target: opens the image that the input describes in its compact
// form (compact_image.h), read from memory, and walks every tree it has.
// Library errors are the expected answer to bad input and end only the step
// that met them; anything else (a crash, a hang, a sanitizer report) is a bug.
#include "isolib/fuzz/memory_input.h"
#include "isolib/isolib.h"

#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kMaxDepth = 24;
constexpr int kMaxRecords = 2000;
constexpr int kMaxFilesRead = 8;
constexpr std::uint64_t kMaxBytesRead = 64U << 10;

int null_fd()
{
    static const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (fd < 0) __builtin_trap();
    return fd;
}

struct Walk {
    isolib::ImageLibrary& lib;
    isolib::Tree tree;
    int records = 0;
    int files_read = 0;

    void folder(const std::string& path, int depth)
    {
        if (depth > kMaxDepth) return;
        std::vector<isolib::RecordPtr> children;
        try {
            children = lib.list_children({tree, path});
        } catch (const isolib::ImageLibraryError&) {
            return;
        }
        for (const auto& r : children) {
            if (++records > kMaxRecords) return;
            if (r->is_dot() || r->is_dotdot()) continue;
            const std::string child = (path == "/" ? "/" : path + "/") + r->name();
            try {
                (void)lib.get_record({tree, child});
                if (r->is_dir()) {
                    folder(child, depth + 1);
                } else if (files_read < kMaxFilesRead && r->data_length() <= kMaxBytesRead) {
                    ++files_read;
                    lib.get_file_from_iso_fd({tree, child}, null_fd());
                } else {
                    // Where the data lies, without the work of copying it.
                    (void)lib.file_data({tree, child});
                }
            } catch (const isolib::ImageLibraryError&) {
            }
        }
    }
};

// Every tree of the image the way its readers go through it: each folder
// listed, each entry looked up again by its path, a few small files read
// and the data of the others laid out.
void walk_every_tree(isolib::ImageLibrary& lib)
{
    try {
        (void)lib.pvd();
        for (const isolib::Tree tree : {isolib::Tree::iso, isolib::Tree::joliet, isolib::Tree::rr, isolib::Tree::udf}) {
            if (tree == isolib::Tree::joliet && !lib.has_joliet()) continue;
            if (tree == isolib::Tree::rr && !lib.has_rock_ridge()) continue;
            if (tree == isolib::Tree::udf && !lib.has_udf()) continue;
            Walk{lib, tree}.folder("/", 0);
        }
    } catch (const isolib::ImageLibraryError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::unique_ptr<isolib::ImageLibrary> lib(isolib_create());
    const memory_input::Opened opened = memory_input::open(*lib, data, size);
    if (opened == memory_input::Opened::yes) walk_every_tree(*lib);
    return opened == memory_input::Opened::too_large ? -1 : 0;
}
