// What stands behind a failed call into the file system, as far as the user
// can do something about it: which side of the work failed (a file read, a
// file written) and the system's reason tell it. Header only, so that the
// library and the program tell it by the one rule.
#pragma once

#include <cerrno>

namespace isolib {

enum class FailureKind {
    other,           // nothing the user can act on (an I/O error, a folder that is gone, ...)
    source_refused,  // a file to be read may not be read
    source_missing,  // a file to be read is gone
    write_refused,   // the place written to may not be written (permissions, a read-only disk)
    disk_full,       // no space or no quota is left where it was written
    file_busy,       // the file written to is in use
};

enum class Access { reading, writing };

inline FailureKind failure_kind(Access access, int error)
{
    if (access == Access::reading) {
        switch (error) {
        case EACCES:
        case EPERM: return FailureKind::source_refused;
        case ENOENT: return FailureKind::source_missing;
        default: return FailureKind::other;
        }
    }
    switch (error) {
    case ENOSPC:
    case EDQUOT: return FailureKind::disk_full;
    case EACCES:
    case EPERM:
    case EROFS: return FailureKind::write_refused;
    case ETXTBSY:
    case EBUSY: return FailureKind::file_busy;
    default: return FailureKind::other;
    }
}

}  // namespace isolib
