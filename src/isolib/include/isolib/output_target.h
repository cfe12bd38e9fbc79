// Where a write to a path the user chose may go: the one rule for what a
// save may replace. Only a regular file is ever replaced; a folder, FIFO,
// device or socket at the path (or where its links lead) is refused. A
// symbolic link anywhere on the path is followed only where the kernel's
// guard for shared folders would follow it (isolib/path_walk.h), so that a
// link another user planted never makes a save replace a file of its
// choosing. Header only, so the library and the program share one definition.
#pragma once

#include <string>
#include <sys/stat.h>

#include "isolib/path_walk.h"
#include "isolib/regular_file.h"

namespace isolib {

struct OutputTarget {
    std::string path;       // the file to make or replace: the chosen path with its links followed
    bool exists = false;    // a regular file stands there
    std::string refusal;    // why nothing may be written there, ready to show; empty when it may
};

// Why a save may not write to `chosen`, whose walk (walk_path() with
// MissingFolders::fail) ended at `end`, ready to show; empty when it may.
// Where the walk stopped short, the write itself reports why.
inline std::string output_refusal(const std::string& chosen, const PathEnd& end)
{
    if (!end.refusal.empty()) return "Cannot write to " + chosen + ": " + end.refusal;
    if (!end.reached() || !end.exists || S_ISREG(end.status.st_mode)) return {};
    return "Cannot write to " + chosen + ": " + end.naming(non_regular_kind(end.status.st_mode)) + ", not a regular file";
}

// Walks `chosen` and looks at what stands at its end.
inline OutputTarget resolve_output_target(const std::string& chosen)
{
    const PathEnd end = walk_path(chosen, MissingFolders::fail);
    OutputTarget target;
    target.refusal = output_refusal(chosen, end);
    target.path = end.reached() ? end.path : chosen;
    target.exists = target.refusal.empty() && end.reached() && end.exists;
    return target;
}

}  // namespace isolib
