// libFuzzer target: opens an image made of the fuzzer's bytes and walks every
// tree it has: each folder listed, each entry looked up again by its path, and
// a few files read into /dev/null. Library errors are the expected answer to
// bad input; anything else (a crash, a hang, a sanitizer report) is a bug.
#include "isolib/isolib.h"

#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr int kMaxDepth = 24;
constexpr int kMaxRecords = 2000;
constexpr int kMaxFilesRead = 8;
constexpr std::uint64_t kMaxBytesRead = 1U << 20;

struct Walk {
    isolib::ImageLibrary& lib;
    isolib::Tree tree;
    int null_fd;
    int records = 0;
    int files_read = 0;

    std::string name_of(const isolib::DirectoryRecord& r) const
    {
        if (tree == isolib::Tree::rr && r.rock_ridge()) return r.rock_ridge()->name();
        return r.file_identifier();  // raw bytes are fine as a path component for look-ups
    }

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
            const std::string child = (path == "/" ? "/" : path + "/") + name_of(*r);
            try {
                (void)lib.get_record({tree, child});
                if (r->is_dir()) {
                    folder(child, depth + 1);
                } else if (files_read < kMaxFilesRead && r->data_length() <= kMaxBytesRead) {
                    ++files_read;
                    lib.get_file_from_iso_fd({tree, child}, null_fd);
                }
            } catch (const isolib::ImageLibraryError&) {
            }
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const int image_fd = ::memfd_create("image", MFD_CLOEXEC);
    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (image_fd < 0 || null_fd < 0) __builtin_trap();
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(image_fd, data + done, size - done);
        if (n <= 0) __builtin_trap();
        done += std::size_t(n);
    }
    {
        std::unique_ptr<isolib::ImageLibrary> lib(isolib_create());
        try {
            lib->open("/proc/self/fd/" + std::to_string(image_fd));
            (void)lib->pvd();
            for (const isolib::Tree tree : {isolib::Tree::iso, isolib::Tree::joliet, isolib::Tree::rr, isolib::Tree::udf}) {
                if (tree == isolib::Tree::joliet && !lib->has_joliet()) continue;
                if (tree == isolib::Tree::rr && !lib->has_rock_ridge()) continue;
                if (tree == isolib::Tree::udf && !lib->has_udf()) continue;
                Walk{*lib, tree, null_fd}.folder("/", 0);
            }
        } catch (const isolib::ImageLibraryError&) {
        }
    }
    ::close(image_fd);
    ::close(null_fd);
    return 0;
}
