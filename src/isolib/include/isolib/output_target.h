// Where a write to a path the user chose may go: the one rule for what a
// save may replace. Only a regular file is ever replaced; a folder, FIFO,
// device or socket at the path (or where its links lead) is refused. A
// symbolic link is followed only where the kernel's guard for shared folders
// would follow it: in a folder that is sticky and writable by everyone
// (/tmp), only a link owned by this user or by the folder's owner, so that a
// link another user planted there never makes a save replace a file of its
// choosing. The rule holds whatever the system's own setting of that guard.
// Header only, so the library and the program share one definition.
#pragma once

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "isolib/regular_file.h"

namespace isolib {

struct OutputTarget {
    std::string path;       // the file to make or replace: the chosen path with its links followed
    bool exists = false;    // a regular file stands there
    std::string refusal;    // why nothing may be written there, ready to show; empty when it may
};

namespace output_target_detail {

inline constexpr int kMaxLinkHops = 40;  // as the kernel allows when it resolves a path

// The folder part of a path, "." for a bare name.
inline std::string folder_of(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The path `link` (read from a link at `path`) names, as the kernel reads it.
inline std::string link_destination(const std::string& path, const std::string& link)
{
    if (link.front() == '/') return link;
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? link : path.substr(0, slash + 1) + link;
}

// Whether the kernel's guard lets this user follow the link `link` that
// lies in `folder`: always outside a sticky folder writable by everyone,
// there only when the link belongs to this user or to the folder's owner.
inline bool may_follow(const struct stat& link, const struct stat& folder)
{
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return !shared || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

}  // namespace output_target_detail

// Follows the links at the end of `chosen` under the rule above and looks
// at what stands at the end. Where nothing stands, or the path's folders
// cannot be looked at, the write itself makes the file or reports why not.
inline OutputTarget resolve_output_target(const std::string& chosen)
{
    using namespace output_target_detail;
    OutputTarget target;
    target.path = chosen;
    const std::string cannot = "Cannot write to " + chosen + ": ";
    // How the text names the file looked at: the chosen path itself, or
    // where its links have led.
    const auto naming = [&](const std::string& what) {
        return target.path == chosen ? "it is " + what : "it leads to " + target.path + ", which is " + what;
    };
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        struct stat status {};
        if (::lstat(target.path.c_str(), &status) != 0) return target;
        if (S_ISREG(status.st_mode)) {
            target.exists = true;
            return target;
        }
        if (!S_ISLNK(status.st_mode)) {
            target.refusal = cannot + naming(non_regular_kind(status.st_mode)) + ", not a regular file";
            return target;
        }
        const std::string folder = folder_of(target.path);
        struct stat folder_status {};
        if (::stat(folder.c_str(), &folder_status) != 0) {
            target.refusal = cannot + "the folder of the link " + target.path + " cannot be looked at (" +
                             std::strerror(errno) + ")";
            return target;
        }
        if (!may_follow(status, folder_status)) {
            target.refusal = cannot + naming("a symbolic link of another user (uid " + std::to_string(status.st_uid) +
                                             ") in " + folder) +
                             ", a folder everyone may write to; such a link is not followed";
            return target;
        }
        std::string link(PATH_MAX, '\0');
        const ssize_t length = ::readlink(target.path.c_str(), link.data(), link.size());
        if (length <= 0 || std::size_t(length) >= link.size()) {
            target.refusal = cannot + "the link " + target.path + " cannot be read (" +
                             std::strerror(length < 0 ? errno : ENAMETOOLONG) + ")";
            return target;
        }
        link.resize(std::size_t(length));
        target.path = link_destination(target.path, link);
    }
    target.refusal = cannot + "it leads through more than " + std::to_string(kMaxLinkHops) + " symbolic links";
    return target;
}

}  // namespace isolib
