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

// Whether `name` in `folder` is still our file: the regular file of
// `device` and `inode`, the name not followed.
bool holds_file(int folder, const std::string& name, dev_t device, ino_t inode);

// A hidden name `temporary` in the folder `hidden_in` (the target's own
// folder, or a hidden folder on the same mount beside it), and the name
// `name` in `folder` that the file there is to take.
struct HiddenName {
    int hidden_in = -1;
    std::string& temporary;
};

// Puts the file at the hidden name in `folder` at `name` in one step, where
// something stands there, by exchanging the two names: the hidden name then
// holds what stood at `name`, for finish_exchange(). A plain rename over a
// file makes some file systems write the new file's data out before it
// returns (ext4 does, to spare a crash an empty file); the exchange does
// not. False, with nothing changed, where the disk takes no rename flags
// (which `disk` learns) or where nothing stands at the name any more.
bool exchange_at_name(const HiddenName& hidden, int folder, const std::string& name, DiskFacts* disk,
                      const QString& shown_path);

// Ends an exchange_at_name(): what came out of the name, now at the hidden
// name, is removed where it may be replaced (a regular file, a link) and the
// new file was written whole (`write_error` 0, else the error its closing
// reported). Otherwise it goes back to its name, while the name still holds
// the new file (device and inode), the new file goes, and this throws the
// reason ("it is a FIFO, not a regular file", or the error). The hidden
// name is cleared: it names nothing of ours any more.
void finish_exchange(const HiddenName& hidden, int folder, const std::string& name, dev_t device, ino_t inode,
                     int write_error, const QString& shown_path);

// Puts the complete, closed file at the hidden name at `name`, where
// `standing` (as replaceable_at() found it) stands or nothing does:
// exchanged with it and the old one removed (as above), else renamed over
// it. Anyone looking at the name sees the old file or the new one, never
// neither. The hidden name is cleared once it no longer names the file; on
// failure it still does (the caller drops it), unless it names nothing of
// ours any more.
void put_at_name(const HiddenName& hidden, int folder, const std::string& name,
                 const std::optional<struct stat>& standing, dev_t device, ino_t inode, DiskFacts* disk,
                 const QString& shown_path);

}  // namespace safe_files
