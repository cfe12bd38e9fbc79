// The folder an extraction writes into, and the file a save writes, are
// reached only through links the kernel's guard for shared folders would
// follow: the target folder opened by the handler's safe files, and both
// through `vardex-bench`, which runs the editor's own extraction and save.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <string>

#include "IsoTestSupport.h"
#include "iso/SafeFiles.h"
#include "support/PlantedLinks.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

QString text_of(const fs::path& path) { return QString::fromStdString(path.string()); }

std::string error_of_opening(const fs::path& folder)
{
    try {
        safe_files::open_folder(text_of(folder));
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no error)";
}

ino_t inode_of(const fs::path& path)
{
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_ino;
}

ino_t inode_of(const safe_files::UniqueFd& fd)
{
    struct stat status {};
    EXPECT_EQ(::fstat(fd.get(), &status), 0);
    return status.st_ino;
}

std::size_t entries_in(const fs::path& folder)
{
    return std::size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// The target folder, the link itself or a folder to make below it, is
// reached through a link only where the kernel's guard would follow it;
// missing folders are made where a followed link leads, never where a
// refused one does.
TEST(TargetFolderLinks, EveryLinkOnThePathIsFollowedOnlyWhereTheKernelWouldFollowIt)
{
    const testsupport::TempDir tmp;
    int index = 0;
    for (const testsupport::PlantedLinkCase& c : testsupport::planted_link_cases()) {
        SCOPED_TRACE(c.what);
        const fs::path root = tmp / ("case" + std::to_string(index++));
        ASSERT_TRUE(testsupport::lay_out_planted_link(root, c, "the victim"));
        const fs::path link = root / c.through, below = link / "out" / "deeper";
        if (c.followed) {
            EXPECT_EQ(inode_of(safe_files::open_folder(text_of(link))), inode_of(root / "vault"));
            const ino_t made = inode_of(safe_files::open_folder(text_of(below)));
            EXPECT_EQ(made, inode_of(root / "vault" / "out" / "deeper"));
            continue;
        }
        EXPECT_EQ(error_of_opening(link), "Cannot open folder '" + link.string() +
                                              "': " + testsupport::planted_link_refusal(root, c, true));
        EXPECT_EQ(error_of_opening(below), "Cannot open folder '" + below.string() +
                                               "': " + testsupport::planted_link_refusal(root, c, false));
        EXPECT_EQ(entries_in(root / "vault"), 1U);
    }
    if (::geteuid() != 0) GTEST_SKIP() << "links of other users need root; only the user's own links were tried";
}

// `vardex-bench build` and `extract` through another user's link in a shared
// folder fail and leave where it leads as it was.
TEST(TargetFolderLinks, TheBenchNeitherSavesNorExtractsThroughAPlantedLink)
{
    if (::geteuid() != 0) GTEST_SKIP() << "links of other users need root";
    const testsupport::TempDir tmp;
    const testsupport::PlantedLinkCase planted{"planted", 01777, 0, testsupport::kNobody, "shared/dl", false};
    ASSERT_TRUE(testsupport::lay_out_planted_link(tmp.path(), planted, "the victim"));
    iso_test::write_file(text_of(tmp / "src" / "a.txt"), "hello\n");
    const QString bench = qEnvironmentVariable("VARDEX_BUILD_DIR") + "/vardex-bench";
    const QString image = text_of(tmp / "image.iso");
    ASSERT_EQ(iso_test::run(bench, {"build", text_of(tmp / "src"), image}).exit_code, 0);

    const fs::path victim = tmp / "shared" / "dl" / "victim.iso", target = tmp / "shared" / "dl" / "out";
    const std::string refusal = testsupport::planted_link_refusal(tmp.path(), planted, false);
    const iso_test::ProcessResult save = iso_test::run(bench, {"build", text_of(tmp / "src"), text_of(victim)});
    EXPECT_EQ(save.exit_code, 1);
    EXPECT_TRUE(save.err.contains(QByteArray::fromStdString("Cannot write to " + victim.string() + ": " + refusal)))
        << save.err.toStdString();
    const iso_test::ProcessResult extract = iso_test::run(bench, {"extract", image, text_of(target)});
    EXPECT_EQ(extract.exit_code, 1);
    EXPECT_TRUE(extract.err.contains(QByteArray::fromStdString("Cannot open folder '" + target.string() + "': " + refusal)))
        << extract.err.toStdString();
    EXPECT_EQ(iso_test::read_file(text_of(tmp / "vault" / "victim.iso")), "the victim");
    EXPECT_EQ(entries_in(tmp / "vault"), 1U);
}

}  // namespace
