// How many entries an addition from disk creates, by the count of the
// command that adds them; the add commands compare it with the threshold of
// the background add.
#pragma once

#include <QtGlobal>

struct LocalWalk;

namespace entry_count {

// Add Files: each chosen path counts once, and each file at any depth
// beneath a chosen folder once more (folders beneath it do not count).
qsizetype for_files(const LocalWalk& walk);

// Add Folder: the chosen folder and every folder and file beneath it.
qsizetype for_folder(const LocalWalk& walk);

}  // namespace entry_count
