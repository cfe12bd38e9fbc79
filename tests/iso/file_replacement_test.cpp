// A file written over what stands at its name: a regular file is replaced
// in one step and hands on its owner, group and permissions (never its
// set-id bits), a link is replaced and never followed, and a folder, FIFO
// or device is never replaced. On each way a disk lets a file be put in
// place: exchanged with the old one, from an unnamed file or a hidden one,
// and renamed over it where the disk takes no rename flags.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "iso/FileReplacement.h"
#include "iso/PendingFile.h"
#include "iso/SafeFiles.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// The ways a disk lets a complete file take its name, and the way an
// extraction puts the files it fills ahead in place (readied with a hidden
// name in a hidden folder beside, exchanged while still open, the old file
// removed once the new one is closed).
struct Disk {
    const char* name;
    bool unnamed_files;
    bool rename_flags;
    bool ahead = false;
};
const Disk kDisks[] = {
    {"unnamed files, exchange", true, true},
    {"hidden files, exchange", false, true},
    {"hidden files, plain rename (network disk)", false, false},
    {"unnamed files filled ahead, exchange", true, true, true},
};

std::string read_all(const fs::path& path)
{
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return "(cannot open)";
    char buffer[256];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(n));
    ::close(fd);
    return text;
}

void write_all(const fs::path& path, const std::string& text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
    ::close(fd);
}

struct stat status_of(const fs::path& path)
{
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status;
}

// The write at `at` was refused with `refusal`, and what stood there
// (`before`) still does, as it was.
void expect_refused_and_untouched(const std::string& error, const fs::path& at, const char* refusal,
                                  const struct stat& before)
{
    EXPECT_EQ(error, "Cannot write file '" + at.string() + "': " + refusal);
    const struct stat after = status_of(at);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
}

// A group of ours other than the one our new files get, if we have one
// (as root: any).
std::optional<gid_t> another_group()
{
    if (::geteuid() == 0) return gid_t(1234);
    std::vector<gid_t> groups(std::size_t(::getgroups(0, nullptr)));
    groups.resize(std::size_t(::getgroups(int(groups.size()), groups.data())));
    for (const gid_t group : groups)
        if (group != ::getegid()) return group;
    return std::nullopt;
}

// Writes "new" at `name` in `folder` on `disk`; the error text, or "".
std::string write_new(const fs::path& folder, const std::string& name, const Disk& disk,
                      const safe_files::TemporaryFileHook& hook = {})
{
    safe_files::DiskFacts facts;
    facts.no_unnamed_files = !disk.unnamed_files;
    facts.no_rename_flags = !disk.rename_flags;
    const safe_files::UniqueFd parent = safe_files::open_folder(QString::fromStdString(folder.string()));
    const QString shown = QString::fromStdString((folder / name).string());
    const auto fill = [](int fd) { return std::int64_t(::write(fd, "new", 3)); };
    try {
        if (!disk.ahead) {
            safe_files::write_file(parent.get(), QString::fromStdString(name), shown, fill, true, hook, &facts);
            return "";
        }
        const fs::path staging = folder.parent_path() / ".staging";
        fs::create_directory(staging);
        const safe_files::UniqueFd staging_fd = safe_files::open_folder(QString::fromStdString(staging.string()));
        safe_files::PendingFile file = safe_files::prepare_file(parent.get(), shown, fill, hook, &facts);
        file.ready_to_replace(QString::fromStdString(name), shown, true, [&] { return staging_fd.get(); });
        std::optional<safe_files::LinkedFile> open;
        file.place(QString::fromStdString(name), shown, true, &open);
        if (open) open->close();
        if (!fs::is_empty(staging)) return "(left in the hidden folder)";
    } catch (const std::runtime_error& failure) {
        return failure.what();
    }
    return "";
}

// Everything in `folder` but the names given: what a write left behind.
std::vector<std::string> others_in(const fs::path& folder, const std::vector<std::string>& known)
{
    std::vector<std::string> others;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (std::find(known.begin(), known.end(), entry.path().filename().string()) == known.end())
            others.push_back(entry.path().filename().string());
    return others;
}

// What stands at the name, made by `make(path)`, and what a write over it
// leaves there.
struct Standing {
    const char* name;
    std::function<bool(const fs::path&)> make;
    const char* refusal;  // the end of the error, or nullptr where the file replaces it
    mode_t mode_after = 0;       // of the new file, where it replaces a file
    bool group_after = false;    // the new file has another_group()
};

bool regular_file_with_mode(const fs::path& path, mode_t mode)
{
    write_all(path, "old");
    return ::chmod(path.c_str(), mode) == 0;
}

const Standing kStanding[] = {
    {"nothing", [](const fs::path&) { return true; }, nullptr, 0644 & ~0022},
    {"a private file", [](const fs::path& p) { return regular_file_with_mode(p, 0600); }, nullptr, 0600},
    {"a set-user-ID file", [](const fs::path& p) { return regular_file_with_mode(p, 04755); }, nullptr, 0755},
    {"a set-user-ID and set-group-ID file", [](const fs::path& p) { return regular_file_with_mode(p, 06755); },
     nullptr, 0755},
    {"a file of another group",
     [](const fs::path& p) {
         return regular_file_with_mode(p, 0640) && another_group() && ::chown(p.c_str(), uid_t(-1), *another_group()) == 0;
     },
     nullptr, 0640, true},
    {"a link to a file elsewhere", [](const fs::path& p) { return ::symlink("../elsewhere", p.c_str()) == 0; }, nullptr,
     0644 & ~0022},
    {"a FIFO", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0644) == 0; }, "it is a FIFO, not a regular file"},
    {"a folder", [](const fs::path& p) { return fs::create_directory(p); }, "it is a folder, not a regular file"},
    {"a device",
     [](const fs::path& p) { return ::geteuid() == 0 && ::mknod(p.c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0; },
     "it is a device, not a regular file"},
};

TEST(FileReplacement, WhatStandsAtTheNameIsReplacedOrRefused)
{
    const mode_t mask = ::umask(0022);
    for (const Disk& disk : kDisks) {
        for (const Standing& standing : kStanding) {
            SCOPED_TRACE(std::string(disk.name) + ": " + standing.name);
            testsupport::TempDir tmp;
            const fs::path folder = tmp / "target";
            fs::create_directory(folder);
            write_all(tmp / "elsewhere", "not to be touched");
            const fs::path at = folder / "file";
            if (!standing.make(at)) {
                std::cout << "skipped here (needs root or another group): " << standing.name << "\n";
                continue;
            }
            const bool was_file = fs::is_regular_file(fs::symlink_status(at));
            if (was_file) {
                ASSERT_EQ(::link(at.c_str(), (tmp / "old-link").c_str()), 0);
            }
            struct stat before {};
            ::lstat(at.c_str(), &before);

            const std::string error = write_new(folder, "file", disk);

            if (standing.refusal) {
                expect_refused_and_untouched(error, at, standing.refusal, before);
            } else {
                const struct stat after = status_of(at);
                EXPECT_EQ(error, "");
                EXPECT_TRUE(S_ISREG(after.st_mode));
                EXPECT_EQ(read_all(at), "new");
                EXPECT_EQ(after.st_mode & 07777, standing.mode_after);
                if (standing.group_after) {
                    EXPECT_EQ(after.st_gid, *another_group());
                }
                if (was_file) {
                    EXPECT_EQ(after.st_uid, before.st_uid);
                    // The old file's content is replaced at its name only.
                    EXPECT_EQ(read_all(tmp / "old-link"), "old");
                }
            }
            EXPECT_EQ(read_all(tmp / "elsewhere"), "not to be touched");
            EXPECT_EQ(others_in(folder, {"file"}), std::vector<std::string>{});
        }
    }
    ::umask(mask);
}

// Something put at the name after it was looked at, while the file takes a
// hidden name to be exchanged from: a folder, FIFO or device that the
// exchange brings out goes back to its name, untouched, and the write
// fails; a file or link put there is replaced as it would have been.
TEST(FileReplacement, WhatCameToTheNameMeanwhileIsPutBackUnlessItMayBeReplaced)
{
    const struct {
        const char* name;
        std::function<bool(const fs::path&)> make;
        const char* refusal;
    } cases[] = {
        {"a folder", [](const fs::path& p) { return fs::create_directory(p); }, "it is a folder, not a regular file"},
        {"a FIFO", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; }, "it is a FIFO, not a regular file"},
        {"another file", [](const fs::path& p) { return regular_file_with_mode(p, 0600); }, nullptr},
        {"a link", [](const fs::path& p) { return ::symlink("../elsewhere", p.c_str()) == 0; }, nullptr},
    };
    const Disk& exchange = kDisks[0];
    for (const auto& meanwhile : cases) {
        SCOPED_TRACE(meanwhile.name);
        testsupport::TempDir tmp;
        const fs::path folder = tmp / "target";
        fs::create_directory(folder);
        write_all(tmp / "elsewhere", "not to be touched");
        const fs::path at = folder / "file";
        write_all(at, "old");
        bool swapped = false;
        struct stat put {};
        // The hidden name is told before the file takes it, once the name
        // was looked at: the old file goes, the newcomer comes.
        const std::string error = write_new(folder, "file", exchange, [&](const std::string&, bool exists) {
            if (!exists || swapped) return;
            swapped = true;
            ASSERT_EQ(::unlink(at.c_str()), 0);
            ASSERT_TRUE(meanwhile.make(at));
            put = status_of(at);
        });
        ASSERT_TRUE(swapped);
        if (meanwhile.refusal) {
            expect_refused_and_untouched(error, at, meanwhile.refusal, put);
        } else {
            EXPECT_EQ(error, "");
            EXPECT_EQ(read_all(at), "new");
        }
        EXPECT_EQ(read_all(tmp / "elsewhere"), "not to be touched");
        EXPECT_EQ(others_in(folder, {"file"}), std::vector<std::string>{});
    }
}

// A file filled and readied ahead of its turn (it takes a hidden name
// beside the file at its name, or in a hidden folder of its own beside it)
// and placed still open, as an extraction does with the files it fills
// ahead: the old file goes only once the new one is closed, and what comes
// to the name meanwhile is never replaced; nor is a link that comes to the
// hidden name ever put at the name (the file fails, naming its hidden file).
TEST(FileReplacement, AFileReadiedAheadReplacesOnlyWhatItMay)
{
    const struct {
        const char* name;
        // Done between the readying and the placing, given the name's path
        // and the hidden name's.
        std::function<bool(const fs::path& at, const fs::path& hidden)> meanwhile;
        const char* refusal;  // the failure of the closing, or nullptr
    } cases[] = {
        {"nothing", [](const fs::path&, const fs::path&) { return true; }, nullptr},
        {"a FIFO put at the name",
         [](const fs::path& at, const fs::path&) { return ::unlink(at.c_str()) == 0 && ::mkfifo(at.c_str(), 0600) == 0; },
         "it is a FIFO, not a regular file"},
        {"a link put at the hidden name",
         [](const fs::path&, const fs::path& hidden) {
             return ::unlink(hidden.c_str()) == 0 && ::symlink("../elsewhere", hidden.c_str()) == 0;
         },
         "its hidden file"},
    };
    for (const bool in_hidden_folder : {false, true}) {
        for (const auto& row : cases) {
            SCOPED_TRACE(std::string(row.name) + (in_hidden_folder ? ", in a hidden folder" : ", beside"));
            testsupport::TempDir tmp;
            const fs::path folder = tmp / "target";
            fs::create_directory(folder);
            const fs::path staging = folder / ".staging";
            fs::create_directory(staging);
            write_all(tmp / "elsewhere", "not to be touched");
            const fs::path at = folder / "file";
            write_all(at, "old");
            ASSERT_EQ(::chmod(at.c_str(), 0600), 0);
            ASSERT_EQ(::link(at.c_str(), (tmp / "old-link").c_str()), 0);
            const safe_files::UniqueFd parent = safe_files::open_folder(QString::fromStdString(folder.string()));
            const safe_files::UniqueFd staging_fd = safe_files::open_folder(QString::fromStdString(staging.string()));
            const QString shown = QString::fromStdString(at.string());
            safe_files::DiskFacts disk;
            safe_files::PendingFile file = safe_files::prepare_file(
                parent.get(), shown, [](int fd) { return std::int64_t(::write(fd, "new", 3)); }, {}, &disk);
            file.ready_to_replace("file", shown, true, [&] { return in_hidden_folder ? staging_fd.get() : -1; });
            const fs::path hidden_in = in_hidden_folder ? staging : folder;
            const std::vector<std::string> hidden = others_in(hidden_in, {"file", ".staging"});
            ASSERT_EQ(hidden.size(), 1U);
            ASSERT_TRUE(row.meanwhile(at, hidden_in / hidden.front()));
            const struct stat standing = status_of(at);

            std::optional<safe_files::LinkedFile> open;
            std::string error;
            try {
                file.place("file", shown, true, &open);
                EXPECT_EQ(read_all(at), "new");
                open->close();
            } catch (const std::runtime_error& failure) {
                error = failure.what();
            }
            if (row.refusal) {
                EXPECT_EQ(error.rfind("Cannot write file '" + at.string() + "': " + row.refusal, 0), 0U) << error;
                EXPECT_EQ(status_of(at).st_ino, standing.st_ino);
            } else {
                EXPECT_EQ(error, "");
                EXPECT_EQ(read_all(at), "new");
                EXPECT_EQ(status_of(at).st_mode & 07777, 0600U);
            }
            EXPECT_EQ(read_all(tmp / "old-link"), "old");
            EXPECT_EQ(read_all(tmp / "elsewhere"), "not to be touched");
            EXPECT_EQ(others_in(folder, {"file", ".staging"}), std::vector<std::string>{});
            EXPECT_EQ(others_in(staging, {}), std::vector<std::string>{});
        }
    }
}

// An exchanged file whose writing turns out to have failed (a network disk
// reports it as the file is closed): the old file takes its name back, the
// new one goes, and the failure names the file and the reason.
TEST(FileReplacement, AFailedWriteAfterTheExchangeGivesTheNameBack)
{
    testsupport::TempDir tmp;
    const fs::path folder = tmp / "target";
    fs::create_directory(folder);
    write_all(folder / "file", "old");
    write_all(folder / ".hidden", "new");
    const struct stat made = status_of(folder / ".hidden");
    const safe_files::UniqueFd parent = safe_files::open_folder(QString::fromStdString(folder.string()));
    const QString shown = QString::fromStdString((folder / "file").string());
    std::string hidden = ".hidden";
    ASSERT_TRUE(safe_files::exchange_at_name({parent.get(), hidden}, parent.get(), "file", nullptr, shown));
    EXPECT_EQ(read_all(folder / "file"), "new");
    try {
        safe_files::finish_exchange({parent.get(), hidden}, parent.get(), "file", made.st_dev, made.st_ino, EIO, shown);
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& failure) {
        EXPECT_EQ(std::string(failure.what()), "Cannot write file '" + (folder / "file").string() + "': Input/output error");
    }
    EXPECT_EQ(hidden, "");
    EXPECT_EQ(read_all(folder / "file"), "old");
    EXPECT_EQ(others_in(folder, {"file"}), std::vector<std::string>{});
}

}  // namespace
