/*
 * Reduces a finished disk walk to one number for each add command, without reading the disk again.
 */
#include "commands/EntryCount.h"

#include "iso/LocalWalk.h"

#include <algorithm>

namespace entry_count {

qsizetype for_files(const LocalWalk& walk)
{
    // A negative parent marks a chosen path. A chosen folder holding one subfolder with two files
    // counts 3 here and 4 in for_folder.
    return std::count_if(walk.entries.cbegin(), walk.entries.cend(),
                         [](const WalkedEntry& entry) { return entry.parent < 0 || !entry.is_dir; });
}

qsizetype for_folder(const LocalWalk& walk) { return walk.entries.size(); }

}  // namespace entry_count
