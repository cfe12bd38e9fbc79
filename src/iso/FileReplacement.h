// Putting a complete file, held under a hidden name in its folder, at its
// own name in one step, and what may stand at that name to be replaced.
#pragma once

#include <QString>

#include <sys/stat.h>

#include <optional>
#include <string>

#include "iso/DiskFacts.h"

namespace safe_files {

// What stands at `name` in `folder`, to be replaced by a file: nothing, a
// regular file, or a link (replaced, never followed). Anything else is never
// replaced: a folder, FIFO, device or socket there throws "Cannot write file
// '<shown_path>': it is a FIFO, not a regular file" (or a folder, ...).
std::optional<struct stat> replaceable_at(int folder, const std::string& name, const QString& shown_path);

// Puts the file at the hidden name `temporary` in `folder` at `name`, where
// `standing` (as replaceable_at() found it) stands or nothing does. Anyone
// looking at the name sees the old file or the new one, never neither.
//
// Where the disk takes rename flags (which `disk` learns), a file that
// replaces another is exchanged with it and the old one, now at the hidden
// name, is removed: a plain rename over a file makes some file systems
// write the new file's data out before it returns (ext4 does, to spare
// a crash an empty file), which the exchange does not. Elsewhere a plain
// rename does it. Should a folder, FIFO, device or socket have come to the
// name in the meantime, it is put back and this fails as replaceable_at()
// does.
//
// `temporary` is cleared once it no longer names the file; on failure it
// still does (the caller drops it), unless putting back failed too.
void put_at_name(int folder, std::string& temporary, const std::string& name,
                 const std::optional<struct stat>& standing, DiskFacts* disk, const QString& shown_path);

}  // namespace safe_files
