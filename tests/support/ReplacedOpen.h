// Shared by the preload libraries of the tests (slow_storage, network_disk):
// each replaces the four ways a program opens a file (open, open64, openat
// and openat64, replaced_open.cpp) to refuse unnamed temporary files
// (O_TMPFILE) with EOPNOTSUPP, as vfat, exFAT or NFS do, where it says so.
#pragma once

#include <dlfcn.h>

namespace preload {

// Defined by each library, for its own use alone: whether it refuses an
// unnamed file now (it may count the refusal).
__attribute__((visibility("hidden"))) bool refuses_unnamed_file();

// The system's `name`: the next definition after the library's own.
template <class Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace preload
