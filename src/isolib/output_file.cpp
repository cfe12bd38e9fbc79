#include "output_file.h"

#include "isolib/output_target.h"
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

std::string folder_part(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string name_part(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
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
    const OutputTarget target = resolve_output_target(output_path);
    if (!target.refusal.empty()) throw ImageLibraryInvalidInput(target.refusal);
    target_ = target.path;
    replaces_existing_ = target.exists;
    // A new output is made with the usual mode for new files; one that
    // replaces a file stays private until it gets that file's mode.
    const mode_t mode = replaces_existing_ ? 0600 : 0666;
    const std::string folder = folder_part(target_);
    const std::string name = name_part(target_);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        path_ = folder + temporary_name_for(name, ".partial-" + random_letters(6), kMaxNameBytes);
        if (control_.temporary_file) control_.temporary_file(path_, true);
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd_ >= 0) return;
        const int err = errno;
        forget_temporary_file();
        if (err != EEXIST) throw ImageLibraryInvalidInput(sys_error_text("Cannot write " + output_, err));
    }
    throw ImageLibraryInvalidInput(sys_error_text("Cannot create a temporary file beside " + target_, EEXIST));
}

OutputFile::~OutputFile()
{
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !in_memory_) {
        ::unlink(path_.c_str());
        forget_temporary_file();
    }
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
    // What stands at the target may have changed during the write; only
    // a regular file is ever replaced.
    struct stat old {};
    if (::lstat(target_.c_str(), &old) == 0 && !S_ISREG(old.st_mode))
        throw ImageLibraryInvalidInput("Cannot write to " + target_ + ": it became " + non_regular_kind(old.st_mode) +
                                       " while the image was written");
    if (::stat(target_.c_str(), &old) == 0) {
        struct stat made {};
        if (::fstat(fd_, &made) != 0) fail("Cannot write", errno);
        // Owner first: a change of owner clears the set-user-ID bits that
        // the mode below sets again. Where the owner cannot be given, the
        // group may still be.
        if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) && ::fchown(fd_, old.st_uid, old.st_gid) != 0)
            (void)::fchown(fd_, uid_t(-1), old.st_gid);
        if (::fchmod(fd_, old.st_mode & 07777) != 0) fail("Cannot set the permissions of", errno);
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
    if (::rename(path_.c_str(), target_.c_str()) != 0)
        throw ImageLibraryInternalError(sys_error_text("Cannot replace " + target_, errno));
    committed_ = true;
    forget_temporary_file();
}

void OutputFile::fail(const std::string& what, int err) const
{
    throw ImageLibraryInternalError(sys_error_text(what + " " + output_, err));
}

}  // namespace isolib
