#include "workers/TargetFolders.h"

#include <utility>

#include "iso/PathText.h"
#include "iso/SafeFiles.h"
#include "workers/ExtractDestinations.h"

TargetFolders::TargetFolders(QString target_dir) : target_(std::move(target_dir)) {}

int TargetFolders::open(const QString& folder)
{
    const int held = kept_.reuse(folder);
    if (held >= 0) return held;
    // The target is the user's own choice; below it every folder is opened
    // in its parent, itself held (and still at its path), and no existing
    // link is followed, so nothing can be written outside it.
    if (!ExtractDestinations::lies_below(folder, target_)) return kept_.keep(folder, safe_files::open_folder_below(target_, folder));
    const int parent = open(path_text::local_parent(folder));
    return kept_.keep(folder, safe_files::open_subfolder(parent, path_text::local_name(folder), folder));
}

void TargetFolders::keep(const QString& path, std::shared_ptr<const safe_files::UniqueFd> fd)
{
    kept_.keep(path, std::move(fd));
}

std::shared_ptr<const safe_files::UniqueFd> TargetFolders::share(const QString& path) const { return kept_.share(path); }

void TargetFolders::clear() { kept_.clear(); }
