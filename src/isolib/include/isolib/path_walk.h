// Walking a path the user chose for a write, under the one rule for the
// symbolic links on it: a link is followed only where the kernel's guard for
// shared folders (fs.protected_symlinks) would follow it, whatever the
// system's own setting of that guard. In a folder that is sticky and
// writable by everyone (/tmp), only a link owned by this user or by the
// folder's owner is followed, so that a link another user planted there
// never leads a write to a place of its choosing. The rule holds for every
// link: the last name, every folder on the way, and every link met inside
// what another link leads to.
//
// The walk goes one name at a time from open folders and hands back the
// folder that holds the last name, open: the caller works in it by name
// (openat, renameat, ...) and never goes through the path again, so what
// was checked is what is used, whatever is planted on the path later.
// Header only, so the library and the program share one definition.
#pragma once

#include "isolib/owned_fd.h"

#include <cerrno>
#include <climits>
#include <deque>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace isolib {

// Where a walk ended.
struct PathEnd {
    OwnedFd folder;             // the folder that holds the last name, opened for look-ups only (O_PATH)
    std::string name;           // the last name: never a link, once the walk reached it
    std::string path;           // the last name's path as the links led (or the link refused), for texts
    bool led_by_link = false;   // a link on the path was followed
    bool exists = false;        // something stands at the last name
    struct stat status {};      // what stands there, when something does
    // Where the walk stopped short of the last name: the system's reason,
    // the path it stopped at, and whether it failed to make a missing folder
    // there. Texts name the chosen path and this reason.
    int error = 0;
    std::string error_path;
    bool error_making = false;
    // A link the rule does not follow: why, ready to stand after
    // "Cannot ... <chosen path>: ".
    std::string refusal;

    bool reached() const { return error == 0 && refusal.empty(); }
    // "it is <what>", or where links have led, "it leads to <path>, which is <what>".
    std::string naming(const std::string& what) const
    {
        return led_by_link ? "it leads to " + path + ", which is " + what : "it is " + what;
    }
};

enum class MissingFolders { fail, make };

namespace path_walk_detail {

inline constexpr int kMaxLinkHops = 40;  // as the kernel allows when it resolves a path

// The names of a path, empty names and "." left out; a path that ends in
// "/" (or has no names at all) ends in ".", its last folder itself.
inline std::deque<std::string> names_of(const std::string& path)
{
    std::deque<std::string> names;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        std::string name = path.substr(start, slash - start);
        if (!name.empty() && name != ".") names.push_back(std::move(name));
        start = slash + 1;
    }
    if (names.empty() || path.back() == '/') names.emplace_back(".");
    return names;
}

inline std::string joined(const std::string& folder, const std::string& name)
{
    if (name == ".") return folder.empty() ? "." : folder;
    if (folder.empty()) return name;
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// Opens `name` in `folder` for look-ups only, a link as the link itself.
inline int open_for_lookup(int folder, const char* name, int extra_flags)
{
    return ::openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC | extra_flags);
}

// Whether the kernel's guard lets this user follow the link `link` that
// lies in `folder`: always outside a sticky folder writable by everyone,
// there only when the link belongs to this user or to the folder's owner.
inline bool may_follow(const struct stat& link, const struct stat& folder)
{
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return !shared || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

// What the link open at `link` holds; empty with errno set when it cannot be read.
inline std::string read_link(int link)
{
    std::string text(PATH_MAX, '\0');
    const ssize_t length = ::readlinkat(link, "", text.data(), text.size());
    if (length <= 0 || std::size_t(length) >= text.size()) {
        if (length >= 0) errno = length == 0 ? ENOENT : ENAMETOOLONG;
        return {};
    }
    text.resize(std::size_t(length));
    return text;
}

inline PathEnd stopped(PathEnd end, int error, std::string at, bool making = false)
{
    end.error = error;
    end.error_path = std::move(at);
    end.error_making = making;
    return end;
}

}  // namespace path_walk_detail

// Walks `chosen` from the working folder (or "/") to its last name,
// following the links the rule lets it follow. With MissingFolders::make,
// a missing folder on the way (not the last name) is made; with fail, it
// stops the walk. Nothing is refused for what stands at the last name: the
// caller decides (a save wants a regular file, an extraction a folder).
inline PathEnd walk_path(const std::string& chosen, MissingFolders missing)
{
    using namespace path_walk_detail;
    PathEnd end;
    std::deque<std::string> names = names_of(chosen);
    const bool absolute = !chosen.empty() && chosen.front() == '/';
    std::string here = absolute ? "/" : "";  // the folder's path as the links led
    OwnedFd folder(open_for_lookup(AT_FDCWD, absolute ? "/" : ".", O_DIRECTORY));
    if (folder.get() < 0) return stopped(std::move(end), errno, joined(here, "."));
    int hops = 0;
    bool just_made = false;  // the front name is a folder the walk has just made
    for (;;) {
        const std::string name = std::move(names.front());
        names.pop_front();
        const bool last = names.empty();
        if (name == "." && !last) continue;  // a link to "/" or "." in the middle of the path
        const std::string path = joined(here, name);
        // A folder on the way is opened as one, which also mounts it where
        // it is mounted on demand; a link (or anything else) is looked at
        // on its own.
        OwnedFd entry(open_for_lookup(folder.get(), name.c_str(), last ? 0 : O_DIRECTORY));
        if (entry.get() < 0 && !last && errno == ENOTDIR) entry = OwnedFd(open_for_lookup(folder.get(), name.c_str(), 0));
        const int error = entry.get() < 0 ? errno : 0;
        struct stat status {};
        if (error == 0 && ::fstat(entry.get(), &status) != 0) return stopped(std::move(end), errno, path);
        if (last && (error == ENOENT || (error == 0 && !S_ISLNK(status.st_mode)))) {
            end.folder = std::move(folder);
            end.name = name;
            end.path = path;
            end.exists = error == 0;
            end.status = status;
            return end;
        }
        if (error == ENOENT && missing == MissingFolders::make && !just_made) {
            if (::mkdirat(folder.get(), name.c_str(), 0777) != 0 && errno != EEXIST)
                return stopped(std::move(end), errno, path, true);
            names.push_front(name);  // made (or made meanwhile by someone else): look again
            just_made = true;
            continue;
        }
        just_made = false;
        if (error != 0) return stopped(std::move(end), error, path);
        if (!S_ISLNK(status.st_mode)) {
            if (!S_ISDIR(status.st_mode)) return stopped(std::move(end), ENOTDIR, path);
            folder = std::move(entry);
            here = path;
            continue;
        }
        struct stat holder {};
        if (::fstat(folder.get(), &holder) != 0) return stopped(std::move(end), errno, path);
        if (!may_follow(status, holder)) {
            const std::string what = "a symbolic link of another user (uid " + std::to_string(status.st_uid) + ") in " +
                                     joined(here, ".") + ", a folder everyone may write to; such a link is not followed";
            end.path = path;
            end.refusal = last ? end.naming(what) : "its path goes through " + path + ", which is " + what;
            return end;
        }
        if (++hops > kMaxLinkHops) return stopped(std::move(end), ELOOP, path);
        const std::string link = read_link(entry.get());
        if (link.empty()) return stopped(std::move(end), errno, path);
        const std::deque<std::string> leads_to = names_of(link);
        names.insert(names.begin(), leads_to.begin(), leads_to.end());
        if (link.front() == '/') {
            here = "/";
            folder = OwnedFd(open_for_lookup(AT_FDCWD, "/", O_DIRECTORY));
            if (folder.get() < 0) return stopped(std::move(end), errno, here);
        }
        end.led_by_link = true;
    }
}

}  // namespace isolib
