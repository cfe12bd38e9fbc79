// How many entries an addition from disk would create; the add commands
// compare the count with the threshold of the background add.
#pragma once

#include <QString>
#include <QStringList>

namespace entry_count {

// Add Files: each chosen path counts once, and each file at any depth
// beneath a chosen folder once more (folders beneath it do not count).
// The count stops growing at `limit`: callers only compare it.
qsizetype for_files(const QStringList& chosen_paths, qsizetype limit);

// Add Folder: the chosen folder and every folder and file beneath it.
qsizetype for_folder(const QString& folder, qsizetype limit);

}  // namespace entry_count
