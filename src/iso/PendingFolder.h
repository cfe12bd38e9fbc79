// Folders made ahead of their turn, under a hidden temporary name
// ".vardex-*.part" in their parent, to be filled with files that have not
// taken their names yet, until the folder takes its own.
#pragma once

#include <QString>

#include <sys/types.h>

#include <memory>
#include <string>

#include "iso/DiskFacts.h"
#include "iso/TemporaryNames.h"
#include "iso/UniqueFd.h"

namespace safe_files {

// A folder made ahead. One never placed is removed when the PendingFolder
// goes: the files filled ahead in it must have gone first.
class PendingFolder {
public:
    PendingFolder() = default;
    ~PendingFolder();
    PendingFolder(PendingFolder&& other) noexcept;
    PendingFolder& operator=(PendingFolder&& other) noexcept;
    PendingFolder(const PendingFolder&) = delete;
    PendingFolder& operator=(const PendingFolder&) = delete;

    const std::shared_ptr<const UniqueFd>& folder() const { return folder_; }
    // The descriptor of the folder it was made in (-1 once dropped).
    int parent() const { return parent_ ? parent_->get() : -1; }

    // Gives the folder the name `name` in `parent`, the folder it was made
    // in as opened now, where nothing stands at that name, and only while
    // its hidden name still holds it (never a link or anything else put
    // there in between); false leaves it as it is. Where the disk takes no
    // rename flags (which `disk` learns), the name is checked free just
    // before a plain rename: that one replaces an empty folder made there in
    // that instant, and nothing else.
    bool place(int parent, const QString& name, DiskFacts* disk = nullptr);

private:
    friend PendingFolder prepare_folder(std::shared_ptr<const UniqueFd>, const QString&, const TemporaryFileHook&);
    void drop() noexcept;
    // Whether `name` in `at` is this folder itself.
    bool stands_at(int at, const char* name) const;

    std::shared_ptr<const UniqueFd> parent_;
    std::shared_ptr<const UniqueFd> folder_;
    std::string temporary_;  // empty once placed
    std::string announced_;  // the temporary's path as told to the hook
    TemporaryFileHook hook_;
    dev_t device_ = 0;  // the folder's own, to know it again by its names
    ino_t inode_ = 0;
};

// Makes the folder for `shown_path` in the open folder `parent` ahead of its
// turn. `temporary_folder` is told its hidden name as the temporary file
// hook is. Throws std::runtime_error when it cannot be made.
PendingFolder prepare_folder(std::shared_ptr<const UniqueFd> parent, const QString& shown_path,
                             const TemporaryFileHook& temporary_folder);

}  // namespace safe_files
