#include "iso/FileReplacement.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2

#include <cerrno>

#include "iso/SystemFailure.h"
#include "isolib/regular_file.h"

namespace safe_files {
namespace {

// Whether something of this kind is replaced by a file put at its name.
bool replaceable(mode_t mode) { return S_ISREG(mode) || S_ISLNK(mode); }

[[noreturn]] void refuse(const QString& shown_path, mode_t mode)
{
    fail(QStringLiteral("Cannot write file"), shown_path,
         QStringLiteral("it is %1, not a regular file").arg(QLatin1String(isolib::non_regular_kind(mode))));
}

}  // namespace

std::optional<struct stat> replaceable_at(int folder, const std::string& name, const QString& shown_path)
{
    struct stat standing {};
    if (::fstatat(folder, name.c_str(), &standing, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return std::nullopt;
        fail(QStringLiteral("Cannot write file"), shown_path, errno);
    }
    if (!replaceable(standing.st_mode)) refuse(shown_path, standing.st_mode);
    return standing;
}

bool holds_file(int folder, const std::string& name, dev_t device, ino_t inode)
{
    struct stat there {};
    return ::fstatat(folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(there.st_mode) &&
           there.st_dev == device && there.st_ino == inode;
}

bool exchange_at_name(const HiddenName& hidden, int folder, const std::string& name, DiskFacts* disk,
                      const QString& shown_path)
{
    if (disk && disk->no_rename_flags.load(std::memory_order_relaxed)) return false;
    if (::renameat2(hidden.hidden_in, hidden.temporary.c_str(), folder, name.c_str(), RENAME_EXCHANGE) == 0)
        return true;
    if (means_no_rename_flags(errno)) {
        if (disk) disk->no_rename_flags.store(true, std::memory_order_relaxed);
        return false;
    }
    if (errno == ENOENT) return false;  // gone from the name meanwhile (or the file from its hidden one)
    fail(QStringLiteral("Cannot write file"), shown_path, errno);
}

void finish_exchange(const HiddenName& hidden, int folder, const std::string& name, dev_t device, ino_t inode,
                     int write_error, const QString& shown_path)
{
    const int hidden_in = hidden.hidden_in;
    std::string& temporary = hidden.temporary;
    const auto name_holds_new_file = [&] { return holds_file(folder, name, device, inode); };
    struct stat old {};
    if (::fstatat(hidden_in, temporary.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0) {
        // What came out is gone already: a new file written whole stays, one
        // that was not goes too.
        const int error = errno;
        temporary.clear();
        if (write_error == 0 && error == ENOENT) return;
        if (write_error != 0 && name_holds_new_file()) ::unlinkat(folder, name.c_str(), 0);
        fail(QStringLiteral("Cannot write file"), shown_path, write_error != 0 ? write_error : error);
    }
    int error = write_error;
    if (error == 0 && replaceable(old.st_mode)) {
        if (::unlinkat(hidden_in, temporary.c_str(), 0) == 0) {
            temporary.clear();
            return;
        }
        error = errno;
    }
    // What came out goes back to its name while the name still holds the new
    // file, and the new file goes. Where someone put something else at the
    // name meanwhile, what came out goes where a file may replace it, and
    // stays where it is otherwise.
    if (name_holds_new_file() && ::renameat2(hidden_in, temporary.c_str(), folder, name.c_str(), RENAME_EXCHANGE) == 0)
        ::unlinkat(hidden_in, temporary.c_str(), 0);
    else if (replaceable(old.st_mode))
        ::unlinkat(hidden_in, temporary.c_str(), 0);
    temporary.clear();
    if (error == 0) refuse(shown_path, old.st_mode);
    fail(QStringLiteral("Cannot write file"), shown_path, error);
}

void put_at_name(const HiddenName& hidden, int folder, const std::string& name,
                 const std::optional<struct stat>& standing, dev_t device, ino_t inode, DiskFacts* disk,
                 const QString& shown_path)
{
    if (standing && exchange_at_name(hidden, folder, name, disk, shown_path))
        return finish_exchange(hidden, folder, name, device, inode, 0, shown_path);
    if (::renameat(hidden.hidden_in, hidden.temporary.c_str(), folder, name.c_str()) != 0)
        fail(QStringLiteral("Cannot write file"), shown_path, errno);
    hidden.temporary.clear();
}

}  // namespace safe_files
