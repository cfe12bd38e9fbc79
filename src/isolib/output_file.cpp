#include "output_file.h"

#include "isolib/output_target.h"
#include "isolib/regular_file.h"
#include "sys_error.h"
#if defined(VARDEX_FUZZ_BUILD)
#include "fuzz/memory_image.h"
#endif

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace isolib {

namespace {

constexpr std::size_t kMaxNameBytes = NAME_MAX;
constexpr int kNameAttempts = 100;
// The mode bits a new image takes over from the file it replaces: never the
// set-user-ID and set-group-ID bits, which would make an image that anyone
// may fill with content of their choosing run with the owner's rights.
constexpr mode_t kKeptModeBits = 01777;

std::string folder_part(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string random_letters(std::size_t count)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += letters[pick(generator)];
    return text;
}

// The process's file mode creation mask, read without changing it where the
// system tells it (changing it, even for a moment, races with other threads).
mode_t current_umask()
{
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found) return mode_t(mask);
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace

std::string temporary_name_for(const std::string& file_name, const std::string& suffix, std::size_t max_bytes)
{
    if (file_name.size() + suffix.size() <= max_bytes) return file_name + suffix;
    std::size_t keep = max_bytes > suffix.size() ? max_bytes - suffix.size() : 0;
    // Never cut a UTF-8 character in two.
    while (keep > 0 && (static_cast<unsigned char>(file_name[keep]) & 0xC0) == 0x80) --keep;
    return file_name.substr(0, keep) + suffix;
}

OutputFile::OutputFile(const std::string& output_path, const TransferControl& control)
    : control_(control), output_(output_path), target_(output_path)
{
#if defined(VARDEX_FUZZ_BUILD)
    if (fuzz::is_memory_output(output_path)) {
        fd_ = fuzz::create_memory_output();
        in_memory_ = true;
        return;
    }
#endif
    PathEnd end = walk_path(output_path, MissingFolders::fail);
    if (const std::string refusal = output_refusal(output_path, end); !refusal.empty())
        throw ImageLibraryInvalidInput(refusal);
    if (!end.reached()) throw system_failure<ImageLibraryInvalidInput>(Access::writing, "Cannot write " + output_, end.error);
    folder_ = std::move(end.folder);
    name_ = end.name;
    target_ = end.path;
    replaces_existing_ = end.exists;
    // A new output is made with the usual mode for new files; one that
    // replaces a file stays private until it gets that file's mode.
    const mode_t mode = replaces_existing_ ? 0600 : 0666;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        temporary_ = temporary_name_for(name_, ".partial-" + random_letters(6), kMaxNameBytes);
        path_ = folder_part(target_) + temporary_;
        if (control_.temporary_file) control_.temporary_file(path_, true);
        fd_ = ::openat(folder_.get(), temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd_ >= 0) return;
        const int err = errno;
        forget_temporary_file();
        if (err != EEXIST) throw system_failure<ImageLibraryInvalidInput>(Access::writing, "Cannot write " + output_, err);
    }
    throw ImageLibraryInvalidInput(sys_error_text("Cannot create a temporary file beside " + target_, EEXIST));
}

OutputFile::~OutputFile()
{
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !in_memory_) {
        ::unlinkat(folder_.get(), temporary_.c_str(), 0);
        forget_temporary_file();
    }
}

bool OutputFile::look_at_output(struct stat& status) const
{
    if (::fstatat(folder_.get(), name_.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) return true;
    if (errno != ENOENT) fail("Cannot write", errno);
    return false;
}

void OutputFile::forget_temporary_file()
{
    if (control_.temporary_file) control_.temporary_file(path_, false);
}

void OutputFile::commit()
{
#if defined(VARDEX_FUZZ_BUILD)
    if (in_memory_) {
        fuzz::keep_memory_output(fd_);
        committed_ = true;
        return;
    }
#endif
    // What stands at the output may have changed during the write: the
    // file the rename replaces is looked at now, and only a regular file is
    // ever replaced.
    struct stat old {};
    const bool old_exists = look_at_output(old);
    if (old_exists && !S_ISREG(old.st_mode))
        throw ImageLibraryInvalidInput("Cannot write to " + target_ + ": it became " + non_regular_kind(old.st_mode) +
                                       " while the image was written");
    if (old_exists) {
        struct stat made {};
        if (::fstat(fd_, &made) != 0) fail("Cannot write", errno);
        // Where the owner cannot be given, the group may still be.
        if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) && ::fchown(fd_, old.st_uid, old.st_gid) != 0)
            (void)::fchown(fd_, uid_t(-1), old.st_gid);
        if (::fchmod(fd_, old.st_mode & kKeptModeBits) != 0) fail("Cannot set the permissions of", errno);
    } else if (replaces_existing_) {
        // The old output went away during the write: the usual mode for new files.
        if (::fchmod(fd_, 0666 & ~current_umask()) != 0) fail("Cannot set the permissions of", errno);
    }
    if (::close(fd_) != 0) {
        fd_ = -1;
        fail("Cannot write", errno);
    }
    fd_ = -1;
    if (control_.cancel && control_.cancel->load()) throw OperationCancelled();
    // The rename replaces the file whose owner and mode the image took, or
    // nothing where nothing stood: a file put in its place since stays.
    struct stat now {};
    const bool now_exists = look_at_output(now);
    if (now_exists != old_exists || (now_exists && (now.st_dev != old.st_dev || now.st_ino != old.st_ino)))
        throw ImageLibraryInvalidInput("Cannot write to " + target_ + ": it was replaced while the image was written");
    if (::renameat(folder_.get(), temporary_.c_str(), folder_.get(), name_.c_str()) != 0) {
        const int err = errno;
        throw system_failure<ImageLibraryInternalError>(Access::writing, "Cannot replace " + target_, err);
    }
    committed_ = true;
    forget_temporary_file();
}

void OutputFile::fail(const std::string& what, int err) const
{
    throw system_failure<ImageLibraryInternalError>(Access::writing, what + " " + output_, err);
}

}  // namespace isolib
