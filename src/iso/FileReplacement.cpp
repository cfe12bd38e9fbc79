#include "iso/FileReplacement.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2

#include <cerrno>
#include <stdexcept>

#include "iso/EntryNames.h"
#include "iso/SystemFailure.h"
#include "isolib/regular_file.h"

namespace safe_files {
namespace {

// Whether something of this kind is replaced by a file put at its name.
bool replaceable(mode_t mode) { return S_ISREG(mode) || S_ISLNK(mode); }

[[noreturn]] void refuse(const QString& shown_path, mode_t mode)
{
    throw std::runtime_error(QStringLiteral("Cannot write file '%1': it is %2, not a regular file")
                                 .arg(entry_names::printable(shown_path), QLatin1String(isolib::non_regular_kind(mode)))
                                 .toStdString());
}

// The exchange just put what stood at `name` at `temporary`: it goes, where
// it is what may be replaced; anything else goes back to its name.
void finish_exchange(int folder, std::string& temporary, const std::string& name, const QString& shown_path)
{
    struct stat old {};
    const bool seen = ::fstatat(folder, temporary.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (seen && replaceable(old.st_mode)) {
        if (::unlinkat(folder, temporary.c_str(), 0) == 0) {
            temporary.clear();
            return;
        }
    }
    const int error = errno;
    if (::renameat2(folder, temporary.c_str(), folder, name.c_str(), RENAME_EXCHANGE) != 0) {
        // Neither is where it was: the new file keeps the name, and what
        // came out is left where it is.
        temporary.clear();
        fail(QStringLiteral("Cannot write file"), shown_path, errno);
    }
    if (seen && !replaceable(old.st_mode)) refuse(shown_path, old.st_mode);
    fail(QStringLiteral("Cannot write file"), shown_path, error);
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

void put_at_name(int folder, std::string& temporary, const std::string& name,
                 const std::optional<struct stat>& standing, DiskFacts* disk, const QString& shown_path)
{
    if (standing && !(disk && disk->no_rename_flags.load(std::memory_order_relaxed))) {
        if (::renameat2(folder, temporary.c_str(), folder, name.c_str(), RENAME_EXCHANGE) == 0)
            return finish_exchange(folder, temporary, name, shown_path);
        // Gone from the name in the meantime: a plain rename puts the file
        // there all the same.
        if (means_no_rename_flags(errno)) {
            if (disk) disk->no_rename_flags.store(true, std::memory_order_relaxed);
        } else if (errno != ENOENT) {
            fail(QStringLiteral("Cannot write file"), shown_path, errno);
        }
    }
    if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0)
        fail(QStringLiteral("Cannot write file"), shown_path, errno);
    temporary.clear();
}

}  // namespace safe_files
