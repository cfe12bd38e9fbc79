/*
 * Lists folders recursively from the root of each tree the image has, looks every listed entry up
 * by path and reads small files into /dev/null. Each tree gets a new Walk, so the record count and
 * files_to_read start afresh there.
 */
#include "isolib/fuzz/image_walk.h"

#include <cstdint>
#include <fcntl.h>
#include <string>
#include <vector>

namespace image_walk {

namespace {

constexpr int kMaxDepth = 24;
constexpr int kMaxRecords = 2000;
constexpr std::uint64_t kMaxBytesRead = 1U << 20;

int null_fd()
{
    static const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Traps, so that a failed open is not taken for a library error.
    if (fd < 0) __builtin_trap();
    return fd;
}

struct Walk {
    isolib::ImageLibrary& lib;
    isolib::Tree tree;
    int files_to_read;
    int records = 0;

    // The name look-ups take, as the library gives it.
    static std::string name_of(const isolib::DirectoryRecord& r) { return r.name(); }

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
            // Counts "." and ".." too. Once past the limit, each enclosing folder also returns at
            // its next record.
            if (++records > kMaxRecords) return;
            if (r->is_dot() || r->is_dotdot()) continue;
            // The root already ends in a slash: "/" and "a" give "/a", then "/a" and "b" give
            // "/a/b".
            const std::string child = (path == "/" ? "/" : path + "/") + name_of(*r);
            try {
                (void)lib.get_record({tree, child});
                if (r->is_dir()) {
                    folder(child, depth + 1);
                } else if (files_to_read > 0 && r->data_length() <= kMaxBytesRead) {
                    // Taken off before the read, so a read that throws still uses up one file.
                    --files_to_read;
                    lib.get_file_from_iso_fd({tree, child}, null_fd());
                }
            } catch (const isolib::ImageLibraryError&) {
            }
        }
    }
};

}  // namespace

void walk_every_tree(isolib::ImageLibrary& lib, int files_to_read)
{
    // An error from pvd() or a has_ check ends the whole walk, while folder() catches those of its
    // own steps.
    try {
        (void)lib.pvd();
        for (const isolib::Tree tree : {isolib::Tree::iso, isolib::Tree::joliet, isolib::Tree::rr, isolib::Tree::udf}) {
            if (tree == isolib::Tree::joliet && !lib.has_joliet()) continue;
            if (tree == isolib::Tree::rr && !lib.has_rock_ridge()) continue;
            if (tree == isolib::Tree::udf && !lib.has_udf()) continue;
            Walk{lib, tree, files_to_read}.folder("/", 0);
        }
    } catch (const isolib::ImageLibraryError&) {
    }
}

}  // namespace image_walk
