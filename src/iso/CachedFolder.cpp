/*
 * Holds up to eight open folders in a vector ordered by last use. keep() stores each descriptor
 * with its device and inode, and reuse() compares those with a fresh stat of the path before
 * handing the descriptor out.
 */
#include "iso/CachedFolder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "iso/PathText.h"
#include "iso/SystemFailure.h"

namespace safe_files {

int CachedFolder::reuse(const QString& path)
{
    for (auto held = held_.begin(); held != held_.end(); ++held) {
        if (held->path != path) continue;
        struct stat now {};
        if (::stat(held->path_bytes.c_str(), &now) != 0 || now.st_dev != held->device || now.st_ino != held->inode) {
            // Drops only the cache's own reference; a descriptor handed out by share() stays open
            // for its holder.
            held_.erase(held);
            return -1;
        }
        // With A B C held and C asked for, the order becomes C A B.
        std::rotate(held_.begin(), held, held + 1);
        return held_.front().fd->get();
    }
    return -1;
}

int CachedFolder::keep(const QString& path, UniqueFd fd)
{
    return keep(path, std::make_shared<const UniqueFd>(std::move(fd)));
}

int CachedFolder::keep(const QString& path, std::shared_ptr<const UniqueFd> fd)
{
    struct stat held {};
    if (!fd || ::fstat(fd->get(), &held) != 0) fail(QStringLiteral("Cannot open folder"), path, errno);
    // An older entry of the same path goes first, so renewing it in a full cache evicts no other
    // folder.
    std::erase_if(held_, [&](const Held& h) { return h.path == path; });
    if (held_.size() >= kFolders) held_.pop_back();
    held_.insert(held_.begin(), Held{path, path_text::local_bytes(path), std::move(fd), held.st_dev, held.st_ino});
    return held_.front().fd->get();
}

std::shared_ptr<const UniqueFd> CachedFolder::share(const QString& path) const
{
    for (const Held& held : held_)
        if (held.path == path) return held.fd;
    return nullptr;
}

}  // namespace safe_files
