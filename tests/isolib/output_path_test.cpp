// Where a write goes: every symbolic link on the output path is followed only
// where the kernel's guard for shared folders would follow it, the file that
// is replaced is the one looked at in the folder found at the start, and an
// image never carries set-user-ID or set-group-ID bits.
#include "support.h"
#include "support/PlantedLinks.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>

#include <sys/stat.h>
#include <unistd.h>

using namespace isotest;

namespace {

std::string error_of(const std::function<void()>& f)
{
    try {
        f();
    } catch (const isolib::ImageLibraryError& e) {
        return e.what();
    }
    return "(no error)";
}

struct stat status_of(const fs::path& path)
{
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status;
}

class OutputPath : public ::testing::Test {
protected:
    void SetUp() override
    {
        write_file(tmp / "a", pattern(5000, 1));
        isolib::NewOptions options;
        options.interchange_level = 4;
        lib->new_image(options);
        isolib::AddOptions names;
        names.iso_path = "/A";
        lib->add_file((tmp / "a").string(), names);
        lib->write((tmp / "image.iso").string());
        image_size = fs::file_size(tmp / "image.iso");
    }
    // Whether `path` holds a write of the image (its times may differ).
    bool holds_the_image(const fs::path& path) const
    {
        const std::string bytes = read_file(path);
        return bytes.size() == image_size && bytes.compare(32769, 5, "CD001") == 0;
    }
    TempDir tmp;
    std::unique_ptr<isolib::ImageLibrary> lib = library();
    std::uintmax_t image_size = 0;
};

// A link to a folder on the way to the output, or met inside what another
// link leads to, is followed only where the kernel's guard would follow it;
// a refused one leaves where it leads as it was.
TEST_F(OutputPath, EveryLinkOnThePathIsFollowedOnlyWhereTheKernelWouldFollowIt)
{
    int index = 0;
    for (const testsupport::PlantedLinkCase& c : testsupport::planted_link_cases()) {
        SCOPED_TRACE(c.what);
        const fs::path root = tmp / ("case" + std::to_string(index++));
        ASSERT_TRUE(testsupport::lay_out_planted_link(root, c, "the victim"));
        const fs::path chosen = root / c.through / "victim.iso";
        if (c.followed) {
            lib->write(chosen.string());
            EXPECT_TRUE(holds_the_image(root / "vault" / "victim.iso"));
        } else {
            EXPECT_EQ(error_of([&] { lib->write(chosen.string()); }),
                      "Cannot write to " + chosen.string() + ": " + testsupport::planted_link_refusal(root, c, false));
            EXPECT_EQ(read_file(root / "vault" / "victim.iso"), "the victim");
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(root / "vault"), fs::directory_iterator()), 1);
    }
    if (::geteuid() != 0) GTEST_SKIP() << "links of other users need root; only the user's own links were tried";
}

// The image takes the permissions of the file it replaces without the
// set-user-ID and set-group-ID bits, and keeps its owner.
TEST_F(OutputPath, AnImageThatReplacesASetIdFileCarriesNoSetIdBits)
{
    const fs::path out = tmp / "out.iso";
    write_file(out, "a set-id program");
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(out.c_str(), testsupport::kNobody, testsupport::kNobody), 0);
    }
    ASSERT_EQ(::chmod(out.c_str(), 06755), 0);
    ASSERT_EQ(status_of(out).st_mode & 07777, 06755U);

    lib->write(out.string());
    const struct stat written = status_of(out);
    EXPECT_EQ(written.st_mode & 07777, 0755U);
    if (root) {
        EXPECT_EQ(written.st_uid, testsupport::kNobody);
        EXPECT_EQ(written.st_gid, testsupport::kNobody);
    }
    EXPECT_TRUE(holds_the_image(out));
}

// A folder on the output path swapped for a link while the image is written
// (after every check at the start) changes nothing: the image replaces the
// file in the folder found at the start, with that file's owner and mode,
// and the file where the link leads keeps its content, owner and mode.
TEST_F(OutputPath, AFolderSwappedForALinkDuringTheWriteLeadsNowhere)
{
    const bool root = ::geteuid() == 0;
    const uid_t owner = root ? 1 : ::geteuid(), other = root ? testsupport::kNobody : ::geteuid();
    fs::create_directories(tmp / "box" / "dir");
    fs::create_directories(tmp / "secret");
    const fs::path chosen = tmp / "box" / "dir" / "victim.iso", secret = tmp / "secret" / "victim.iso";
    write_file(chosen, "the previous image");
    write_file(secret, "a set-id program");
    ASSERT_EQ(::chown(chosen.c_str(), owner, gid_t(-1)), 0);
    ASSERT_EQ(::chmod(chosen.c_str(), 0640), 0);
    ASSERT_EQ(::chown(secret.c_str(), other, gid_t(-1)), 0);
    ASSERT_EQ(::chmod(secret.c_str(), 06755), 0);

    bool swapped = false;
    isolib::TransferControl control;
    control.progress = [&](std::uint64_t done, std::uint64_t total) {
        if (done != total || swapped) return;
        fs::rename(tmp / "box" / "dir", tmp / "box" / "moved");
        fs::create_symlink("../secret", tmp / "box" / "dir");
        swapped = true;
    };
    lib->write(chosen.string(), control);
    ASSERT_TRUE(swapped);

    const fs::path written = tmp / "box" / "moved" / "victim.iso";
    EXPECT_TRUE(holds_the_image(written));
    EXPECT_EQ(status_of(written).st_mode & 07777, 0640U);
    EXPECT_EQ(status_of(written).st_uid, owner);
    EXPECT_EQ(read_file(secret), "a set-id program");
    EXPECT_EQ(status_of(secret).st_mode & 07777, 06755U);
    EXPECT_EQ(status_of(secret).st_uid, other);
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp / "secret"), fs::directory_iterator()), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp / "box" / "moved"), fs::directory_iterator()), 1);
}

}  // namespace
