// What one run of writes learns of the disk it writes to, at the first
// refusal, so that its other files and folders go the way that works there
// from the start. Network file systems (NFS, FUSE without rename2) offer no
// unnamed files and no rename that refuses to replace. Any thread may read
// and learn.
#pragma once

#include <atomic>
#include <cerrno>
#include <mutex>

namespace safe_files {

struct DiskFacts {
    std::atomic<bool> no_unnamed_files{false};  // open(O_TMPFILE) was refused
    std::atomic<bool> no_rename_flags{false};   // renameat2 refused its flag
    // The first unnamed file asked for learns the answer for all: those
    // asked for meanwhile wait for it rather than be refused each.
    std::atomic<bool> unnamed_files_asked{false};
    std::mutex asking_for_unnamed_files;
};

// Whether a failed renameat2 says that the file system takes no flags.
inline bool means_no_rename_flags(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

}  // namespace safe_files
