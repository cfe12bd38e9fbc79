// A file over 4 GiB, stored in two sections: one image made by xorriso and read
// whole by the library, and one written by the library and listed by the
// oracles, both from a sparse source with marks at the section boundary.
// Skipped when the disk has no room for the images. The library's own images
// of such a file, and their resaves, stay as sparse as the source.
#include "support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <functional>
#include <thread>
#include <unistd.h>

using namespace isotest;
using isolib::Tree;

namespace {

constexpr std::uint64_t kSection = isolib::kDefaultSectionSize;
constexpr std::uint64_t kSize = kSection + 2 * 2048 + 123;  // two sections
const std::pair<std::uint64_t, char> kMarks[] = {
    {0, 'a'}, {kSection - 1, 'b'}, {kSection, 'c'}, {kSize - 1, 'd'}};

std::uint64_t free_bytes(const fs::path& p)
{
    struct statvfs s {};
    if (::statvfs(p.c_str(), &s) != 0) return 0;
    return std::uint64_t(s.f_bavail) * s.f_frsize;
}

void make_sparse_source(const fs::path& p)
{
    fs::create_directories(p.parent_path());
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t(kSize)), 0);
    for (const auto& [at, c] : kMarks) ASSERT_EQ(::pwrite(fd, &c, 1, off_t(at)), 1);
    ::close(fd);
}

// Reads a file of the image through a pipe and checks its length and marks.
void expect_whole_file(isolib::ImageLibrary& lib, const isolib::TreePath& path)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);  // fewer round trips between the two ends
    std::uint64_t seen = 0;
    std::string marks;
    std::thread reader([&] {
        std::vector<char> buf(1 << 20);
        std::size_t next_mark = 0;
        for (ssize_t n; (n = ::read(fds[0], buf.data(), buf.size())) > 0;) {
            while (next_mark < std::size(kMarks) && kMarks[next_mark].first < seen + std::uint64_t(n)) {
                marks += buf[std::size_t(kMarks[next_mark].first - seen)];
                ++next_mark;
            }
            seen += std::uint64_t(n);
        }
    });
    try {
        lib.get_file_from_iso_fd(path, fds[1]);
    } catch (...) {
        ::close(fds[1]);
        reader.join();
        ::close(fds[0]);
        throw;
    }
    ::close(fds[1]);
    reader.join();
    ::close(fds[0]);
    EXPECT_EQ(seen, kSize);
    EXPECT_EQ(marks, "abcd");
}

// The bytes the file system holds for a file.
std::uint64_t allocated_bytes(const fs::path& p)
{
    struct stat status {};
    if (::stat(p.c_str(), &status) != 0) return ~std::uint64_t(0);
    return std::uint64_t(status.st_blocks) * 512;
}

TEST(LargeFiles, AResaveKeepsTheHolesOfASparseFile)
{
    TempDir tmp;
    make_sparse_source(tmp / "src" / "big.bin");
    constexpr std::uint64_t kFew = 16U << 20;
    if (allocated_bytes(tmp / "src" / "big.bin") > kFew) GTEST_SKIP() << "this file system keeps no holes";

    const auto write_one_file = [&](const fs::path& out, const std::function<void(isolib::ImageLibrary&)>& add) {
        auto lib = library();
        isolib::NewOptions o;
        o.interchange_level = 4;
        o.rock_ridge = "1.09";
        lib->new_image(o);
        add(*lib);
        lib->write(out.string());
    };
    const fs::path built = tmp / "built.iso";
    write_one_file(built, [&](isolib::ImageLibrary& lib) {
        lib.add_file((tmp / "src" / "big.bin").string(), {"/BIG.BIN", {}, "big.bin", {}});
    });
    EXPECT_LT(allocated_bytes(built), kFew);

    // The opened image's data, as a save takes it into the new image.
    const fs::path resaved = tmp / "resaved.iso";
    {
        auto opened = library();
        opened->open(built.string());
        const isolib::FileDataPtr data = opened->file_data(isolib::rr_path("/big.bin"));
        opened->close();
        write_one_file(resaved, [&](isolib::ImageLibrary& lib) {
            lib.add_file_data(data, std::nullopt, {"/BIG.BIN", {}, "big.bin", {}});
        });
    }
    EXPECT_LT(allocated_bytes(resaved), kFew);

    // Its content is whole: extracted (holes and all), the marks stand where they were.
    auto lib = library();
    lib->open(resaved.string());
    const fs::path out = tmp / "out.bin";
    lib->get_file_from_iso(isolib::rr_path("/big.bin"), out.string());
    EXPECT_EQ(fs::file_size(out), kSize);
    EXPECT_LT(allocated_bytes(out), kFew);
    const int fd = ::open(out.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string marks;
    for (const auto& [at, c] : kMarks) {
        char got = 0;
        EXPECT_EQ(::pread(fd, &got, 1, off_t(at)), 1);
        marks += got;
    }
    ::close(fd);
    EXPECT_EQ(marks, "abcd");
}

TEST(LargeFiles, FilesOverFourGibibytesAreReadAndWrittenInSections)
{
    TempDir tmp;
    if (free_bytes(tmp.path()) < 3 * kSize) GTEST_SKIP() << "not enough free disk space for two 4 GiB images";
    if (!have_tool("xorriso") || !have_tool("bsdtar") || !have_tool("7z")) GTEST_SKIP() << "image tools are not installed";
    make_sparse_source(tmp / "src" / "big.bin");

    // Made by xorriso, read by the library in every tree.
    const fs::path theirs = tmp / "xorriso.iso";
    const auto made = run("xorriso -as mkisofs -quiet -iso-level 3 -R -J -o " + quote(theirs) + " " + quote(tmp / "src"));
    ASSERT_EQ(made.status, 0) << made.output;
    {
        auto lib = library();
        lib->open(theirs.string());
        for (const auto& path : {isolib::rr_path("/big.bin"), isolib::joliet_path("/big.bin"), isolib::iso_path("/BIG.BIN")})
            EXPECT_EQ(lib->get_record(path)->data_length(), kSize) << path.path;
        expect_whole_file(*lib, isolib::rr_path("/big.bin"));
    }
    fs::remove(theirs);

    // Written by the library, read by the oracles and by the library.
    const fs::path ours = tmp / "ours.iso";
    {
        auto lib = library();
        isolib::NewOptions o;
        o.interchange_level = 4;
        o.joliet = 3;
        o.rock_ridge = "1.09";
        lib->new_image(o);
        lib->add_file((tmp / "src" / "big.bin").string(), {"/BIG.BIN", "/big.bin", "big.bin", {}});
        lib->write(ours.string());
    }
    const std::string size = " " + std::to_string(kSize) + " ";
    const auto listed = run("bsdtar -tvf " + quote(ours));
    EXPECT_NE(listed.output.find(size), std::string::npos) << listed.output;
    const auto seven = run("7z l -tiso " + quote(ours));
    EXPECT_NE(seven.output.find(size), std::string::npos) << seven.output;
    const auto lsdl = run("xorriso -indev " + quote(ours) + " -find / -exec lsdl 2>/dev/null");
    EXPECT_NE(lsdl.output.find(size), std::string::npos) << lsdl.output;
    // The bytes of sections written by the library are compared with small
    // sections in the writer tests; here the sizes are what matters.
    auto lib = library();
    lib->open(ours.string());
    EXPECT_EQ(lib->get_record(isolib::rr_path("/big.bin"))->data_length(), kSize);
}

}  // namespace
