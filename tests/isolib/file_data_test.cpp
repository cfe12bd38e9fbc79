// The data of the files of an opened image as the library hands it out: it
// stays readable after the image is closed, several threads may copy it at
// once, and a new image takes it with the times of the records, as another
// tool reads the result.
#include "support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace isotest;
using isolib::Tree;

namespace {

const std::vector<std::pair<std::string, std::string>>& contents()
{
    static const std::vector<std::pair<std::string, std::string>> files = {
        {"empty", ""}, {"one", "1"}, {"sector", pattern(2048, 1)}, {"odd", pattern(5001, 2)},
        {"big", pattern(3U << 20, 3)}};
    return files;
}

// An image of every tree holding the files of contents() in folder "d".
fs::path every_tree_image(const fs::path& scratch)
{
    const fs::path image = scratch / "every.iso";
    auto lib = library();
    lib->new_image(every_tree());
    lib->add_directory({"/D", "/d", "d", "/d"});
    for (const auto& [name, bytes] : contents()) {
        write_file(scratch / "src" / name, bytes);
        lib->add_file((scratch / "src" / name).string(), {"/D/" + name, "/d/" + name, name, "/d/" + name});
    }
    lib->write(image.string());
    return image;
}

std::string path_in(Tree tree, const std::string& name)
{
    return (tree == Tree::iso ? "/D/" : "/d/") + name;
}

TEST(FileData, IsCopiedAfterTheCloseOnSeveralThreadsAtOnce)
{
    TempDir tmp;
    const fs::path image = every_tree_image(tmp.path());
    for (const Tree tree : {Tree::iso, Tree::joliet, Tree::rr, Tree::udf}) {
        SCOPED_TRACE(int(tree));
        auto lib = library();
        lib->open(image.string());
        std::vector<isolib::FileDataPtr> data;
        for (const auto& entry : contents()) data.push_back(lib->file_data({tree, path_in(tree, entry.first)}));
        lib->close();

        std::vector<std::thread> copies;
        for (std::size_t i = 0; i < data.size(); ++i) {
            copies.emplace_back([&, i] {
                const fs::path out = tmp / ("copy-" + std::to_string(i));
                const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                data[i]->copy_to(fd);
                ::close(fd);
            });
        }
        for (std::thread& copy : copies) copy.join();
        for (std::size_t i = 0; i < data.size(); ++i) {
            EXPECT_EQ(data[i]->size(), contents()[i].second.size()) << contents()[i].first;
            EXPECT_EQ(read_file(tmp / ("copy-" + std::to_string(i))), contents()[i].second) << contents()[i].first;
        }
    }
}

TEST(FileData, ANewImageTakesItWithTheTimesOfTheRecords)
{
    if (!have_tool("genisoimage") || !have_tool("bsdtar")) GTEST_SKIP() << "genisoimage or bsdtar is not installed";
    TempDir tmp;
    const std::int64_t times[] = {981173106, 1262304000, 1700000000, 1000000000, 1500000000};
    std::size_t k = 0;
    for (const auto& [name, bytes] : contents()) {
        write_file(tmp / "theirs" / name, bytes);
        const timespec when[2] = {{times[k], 0}, {times[k], 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (tmp / "theirs" / name).c_str(), when, 0), 0);
        ++k;
    }
    const fs::path theirs = tmp / "theirs.iso";
    ASSERT_EQ(run("genisoimage -quiet -R -o " + quote(theirs) + " " + quote(tmp / "theirs")).status, 0);

    // The data and the times of the opened image, then the image closed and
    // the library object reused for the new image, as a save does.
    auto lib = library();
    lib->open(theirs.string());
    std::vector<std::pair<isolib::FileDataPtr, std::optional<std::int64_t>>> taken;
    for (const auto& [name, bytes] : contents()) {
        const auto path = isolib::rr_path("/" + name);
        taken.emplace_back(lib->file_data(path), lib->get_record(path)->modification_time());
    }
    lib->close();
    lib->new_image(every_tree());
    k = 0;
    for (const auto& [name, bytes] : contents()) {
        lib->add_file_data(taken[k].first, taken[k].second, {"/" + name, "/" + name, name, "/" + name});
        ++k;
    }
    const fs::path ours = tmp / "ours.iso";
    lib->write(ours.string());

    const Listing extracted = extract_with_bsdtar(ours, tmp.path());
    EXPECT_EQ(difference(walk_folder(tmp / "theirs"), extracted), "");
    k = 0;
    for (const auto& [name, bytes] : contents()) {
        struct stat status {};
        ASSERT_EQ(::stat((tmp / "bsdtar-out" / name).c_str(), &status), 0) << name;
        EXPECT_EQ(status.st_mtim.tv_sec, times[k]) << name;
        ++k;
    }
}

TEST(FileData, OnlyDataOfThisLibraryIsTaken)
{
    class Foreign final : public isolib::FileData {
    public:
        std::uint64_t size() const override { return 0; }
        void copy_to(int, const isolib::TransferControl&) const override {}
        std::optional<std::int64_t> modification_time() const override { return std::nullopt; }
    };
    auto lib = library();
    lib->new_image(every_tree());
    EXPECT_THROW(lib->add_file_data(std::make_shared<Foreign>(), std::nullopt, {"/F", {}, {}, {}}),
                 isolib::ImageLibraryInvalidInput);
    // Nothing of the refused entry stays.
    EXPECT_NO_THROW(lib->add_directory({"/F", "/F", "F", "/F"}));
}

}  // namespace
