// Files that appear only when complete: filled with their data out of sight
// (unnamed in their folder, or under a hidden temporary name beside their
// target), and put at their names later, replacing what stands there in one
// step.
#pragma once

#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "iso/DiskFacts.h"
#include "iso/TemporaryNames.h"
#include "iso/UniqueFd.h"

namespace safe_files {

// What write_file wrote: the file's size once filled.
struct WrittenFile {
    std::int64_t size = 0;
};

// Writes a file's data into the open descriptor `fd` and returns how many
// bytes it wrote.
using Fill = std::function<std::int64_t(int fd)>;

// An unnamed file that has just taken its name and is still open, as
// PendingFile::place leaves it when asked: closing it is the last step of
// its writing, which another thread may take, as long as the folder stays
// open. Where it took the place of another file, that one waits under a
// hidden name until then, and goes then.
class LinkedFile {
public:
    LinkedFile() = default;
    // A file never closed is closed as it goes, its failure unheard.
    ~LinkedFile();
    LinkedFile(LinkedFile&& other) noexcept;
    LinkedFile& operator=(LinkedFile&& other) = delete;
    LinkedFile(const LinkedFile&) = delete;
    LinkedFile& operator=(const LinkedFile&) = delete;

    // Closes the file, and removes the file it replaced. Where the close
    // fails (a network file system reports a refused write there), the name
    // is given up again while it still holds this file (the replaced file
    // takes it back), and the failure is thrown, naming the file; so it is
    // where the replaced file turns out to be anything a file may not
    // replace (finish_exchange()).
    void close();
    // The descriptor of its folder.
    int folder() const { return folder_; }

private:
    friend class PendingFile;
    UniqueFd file_;
    int folder_ = -1;
    std::string name_;
    QString shown_path_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    int replaced_in_ = -1;   // the folder of the hidden name below
    std::string replaced_;   // the hidden name of the file it replaced, if any
    std::string announced_;  // its path as told to the hook
    TemporaryFileHook hook_;
};

// A file filled with its data but not yet at its name: an unnamed file in
// its folder, or, where the file system has none (or once readied to
// replace a file, ready_to_replace()), a hidden temporary file
// ".vardex-*.part" beside its target or in a hidden folder. Nothing at the
// target's name changes until place(); a file never placed is dropped (the
// temporary removed) when the PendingFile goes. The folders must stay open
// for as long as it lives.
class PendingFile {
public:
    PendingFile() = default;
    ~PendingFile();
    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&& other) noexcept;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    std::int64_t size() const { return written_.size; }

    // Puts the file at `name` in its folder, replacing what stands there: a
    // folder, FIFO, device or socket there is an error and stays untouched;
    // a link there is replaced, never followed (put_at_name() tells how the
    // old file goes). A regular file it replaces hands on its
    // owner where the system lets us, and its permissions too when
    // `keep_existing_mode` (else the file keeps the ones it was given).
    // The file is closed on the way, and a close that fails (a network file
    // system reports a refused write there) fails the file: nothing of it
    // stays at the name. With `left_open`, an unnamed file that takes a free
    // name, or is exchanged with the file at its name, is left there still
    // open, for whoever has the time to close it (LinkedFile::close, which
    // removes the file it replaced). Places once; on failure the file is
    // dropped.
    WrittenFile place(const QString& name, const QString& shown_path, bool keep_existing_mode,
                      std::optional<LinkedFile>* left_open = nullptr);
    // Readies an unnamed file, ahead of its place(), to take the place of a
    // file that stands at `name` already: it takes over what that file hands
    // on (as place() would), and takes a hidden name beside it, or in the
    // open hidden folder that `staging_folder` gives (on the same mount, and
    // told to the interrupt clean-up by its maker; -1 for none), asked only
    // then, so that place() has only to exchange the two. Nothing where the
    // name is free, or on any failure: place() meets it then.
    void ready_to_replace(const QString& name, const QString& shown_path, bool keep_existing_mode,
                          const std::function<int()>& staging_folder = {}) noexcept;

private:
    friend PendingFile prepare_file(int, const QString&, const Fill&, const TemporaryFileHook&, DiskFacts*);
    void drop() noexcept;
    // Whether `name` in `folder` is this very file.
    bool holds_this_file(int folder, const std::string& name) const;

    int parent_ = -1;
    int hidden_in_ = -1;  // the folder of the temporary name: the parent, or a hidden folder
    UniqueFd file_;
    std::string temporary_;  // empty for an unnamed file
    std::string announced_;  // the temporary's path as told to the hook
    TemporaryFileHook hook_;
    WrittenFile written_;
    struct stat made_ {};  // as it was made: to know it again at its names, and its owner and permissions
    DiskFacts* disk_ = nullptr;
    std::string ready_for_;  // the name it was readied to replace a file at
    struct stat standing_ {};  // what stood there then
};

// Fills a new file in the folder `parent` for the target `shown_path` (whose
// folder `parent` is; the path names it in errors): `fill` writes the data.
// `disk`, when given, learns whether the disk offers unnamed files, and is
// asked first. On failure nothing is left behind.
PendingFile prepare_file(int parent, const QString& shown_path, const Fill& fill,
                         const TemporaryFileHook& temporary_file = {}, DiskFacts* disk = nullptr);

// Writes the file `name` in the folder `parent` at once: prepare_file()
// followed by place().
WrittenFile write_file(int parent, const QString& name, const QString& shown_path, const Fill& fill,
                       bool keep_existing_mode = true, const TemporaryFileHook& temporary_file = {},
                       DiskFacts* disk = nullptr);

}  // namespace safe_files
