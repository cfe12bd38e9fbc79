// What a save reads of its local files before it adds them: each kind of
// path gets its own answer, and many paths looked at together on several
// threads get the answers each would get alone, in their order.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "iso/LocalFileFacts.h"
#include "support/TempDir.h"

namespace {

QString local(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

void write(const std::filesystem::path& path, std::size_t size)
{
    std::ofstream(path) << std::string(size, 'x');
}

TEST(LocalFileFacts, EachKindOfPathHasItsAnswer)
{
    const testsupport::TempDir tmp;
    write(tmp / "file", 1234);
    const timespec when[2] = {{981173106, 0}, {981173106, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (tmp / "file").c_str(), when, 0), 0);
    std::filesystem::create_directory(tmp / "folder");
    ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);

    const LocalFileFacts file = local_file_facts(local(tmp / "file"));
    EXPECT_TRUE(file.problem.isEmpty());
    EXPECT_EQ(file.size, 1234U);
    EXPECT_EQ(file.mtime, 981173106);
    EXPECT_EQ(local_file_facts(local(tmp / "gone")).problem, "no longer exists on disk");
    EXPECT_EQ(local_file_facts(local(tmp / "file/below")).problem, "no longer exists on disk");
    EXPECT_EQ(local_file_facts(local(tmp / "folder")).problem, "not carried over: a folder stands there now");
    EXPECT_EQ(local_file_facts(local(tmp / "fifo")).problem, "not carried over: special file");
}

TEST(LocalFileFacts, ManyPathsTogetherGetTheAnswersOfEachAlone)
{
    const testsupport::TempDir tmp;
    QStringList paths;
    for (int i = 0; i < 2000; ++i) {
        const auto path = tmp / ("f" + std::to_string(i));
        if (i % 3 != 0) write(path, std::size_t(i));  // every third path names nothing
        paths.append(local(path));
    }
    const QList<LocalFileFacts> together = local_file_facts(paths);
    ASSERT_EQ(together.size(), paths.size());
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const LocalFileFacts alone = local_file_facts(paths.at(i));
        EXPECT_EQ(together.at(i).problem, alone.problem) << i;
        EXPECT_EQ(together.at(i).size, alone.size) << i;
    }
}

}  // namespace
