// The files of an extraction filled ahead of their entries' turns on the
// writing threads (FileWritePool), a batch at a time, and the folders they
// go into made ahead, under hidden names, where nothing stands at their
// names yet. Everything stays out of sight until its entry's turn: then a
// file is taken to be put at its name and a folder takes its name. What was
// made ahead for an entry and is not taken at its turn is dropped then; a
// folder dropped takes the files filled and the folders made in it along.
// A file filled ahead that is to replace one takes its hidden name in a
// hidden folder of the writing threads' own in the target (staging_for()),
// removed with what is left in it at the end. What is held open ahead, and
// files placed whose closing waits for a writing thread, stay within the
// process's limit on open files
// (DescriptorBudget); where the system has none to give all the same, the
// entry at its turn waits rather than fails (with_descriptors()).
// Used by the extract worker's thread alone.
#pragma once

#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "iso/DiskFacts.h"
#include "iso/PendingFile.h"
#include "iso/PendingFolder.h"
#include "iso/SystemFailure.h"
#include "workers/DescriptorBudget.h"
#include "workers/ExtractDestinations.h"
#include "workers/FileWritePool.h"
#include "workers/TargetFolders.h"
#include "workers/WorkerRecords.h"

class ExtractLookAhead {
public:
    // The size of the file of the entry at `index` when it may be filled
    // ahead of its turn (its folder aside); nothing when it waits for it.
    using SizeAhead = std::function<std::optional<std::uint64_t>(int index)>;
    // Fills the file of the entry at `index` in the open folder `folder`; it
    // runs on a writing thread.
    using FillAhead = std::function<safe_files::PendingFile(int index, int folder)>;
    // Told, on any thread, that closing the file placed for the entry at
    // `index` failed, with the failure's text (close_later()).
    using CloseFailed = std::function<void(int index, const QString& failure)>;

    // Everything given must outlive this.
    ExtractLookAhead(const QList<ExtractItemInfo>& items, ExtractDestinations& destinations, TargetFolders& folders,
                     safe_files::DiskFacts& disk, const std::atomic<bool>& stop, SizeAhead size_ahead, FillAhead fill,
                     CloseFailed close_failed);
    // Drops everything not taken and closes every file placed, once the
    // writing threads are done.
    ~ExtractLookAhead();
    ExtractLookAhead(const ExtractLookAhead&) = delete;
    ExtractLookAhead& operator=(const ExtractLookAhead&) = delete;

    // Hands the files of the entries after `index` to the writing threads,
    // a batch at a time, as far as their folders are open or can be made
    // ahead; anything else waits for its turn.
    void look_ahead(int index);
    // The file filled ahead for the file entry at `index`, once it is
    // filled, when it went into `folder` (the entry's folder as open now);
    // nothing when none was, or when it went into another folder (then it is
    // dropped). `waiting` is called about every 0.1 s while the file is
    // still being filled. Rethrows the failure of its filling, unless it
    // found no descriptor left: then less goes ahead from now on, and
    // nothing is returned (the entry is filled at its turn).
    std::optional<safe_files::PendingFile> take_file(int index, int folder, const std::function<void()>& waiting);
    // Has the file just placed for the entry at `index`, still open in the
    // entry's folder, closed on a writing thread, with the next batch: a
    // close takes a while that the worker need not wait.
    void close_later(safe_files::LinkedFile file, int index);
    // A hidden folder in the target that a file filled ahead for the entry
    // at `index`, in the open folder `folder`, may take its hidden name in
    // when it replaces a file (PendingFile::ready_to_replace): made at the
    // first call, one for each writing thread, so that the names in the
    // entries' own folders are changed by the worker alone. -1 where there
    // is none, or `folder` lies on another mount. Any thread may call it.
    int staging_for(int index, int folder);

    // Makes the folder of the folder entry at `index`: the one made ahead
    // takes its name when its parent is still the folder it was made in and
    // nothing stands at the name; else the folder at its path is opened, or
    // made, as ever. Throws as TargetFolders::open().
    void enter_folder(int index);

    // How long an entry waits for a descriptor at most (half a minute unless
    // told otherwise).
    void limit_wait(std::chrono::milliseconds most) { most_wait_ = most; }

    // Runs `step`, the part of the entry at its turn that opens files and
    // folders. Where the system says that no descriptor is left (EMFILE,
    // ENFILE), everything held ahead is let go of, and the step runs again,
    // and then again after a pause, until a descriptor comes free, the run
    // is stopped or half a minute has passed: only then is the shortage the
    // entry's failure. A shortage that outlasted a whole wait is not waited
    // out again entry by entry (that would hold a run of many entries for
    // hours): until a descriptor comes free after a try, each entry tries
    // once more after letting go, and fails.
    template <class Step>
    void with_descriptors(const Step& step)
    {
        std::chrono::milliseconds waited{0};
        for (int attempt = 0;; ++attempt) {
            try {
                step();
                if (attempt > 0) waited_out_ = false;
                return;
            } catch (const safe_files::SystemFailure& failure) {
                if (!safe_files::out_of_descriptors(failure.error()) || !make_room(attempt, waited)) throw;
            }
        }
    }

private:
    // A file being filled ahead of its entry, in the folder that was in use.
    struct Ahead {
        int index = 0;  // the entry's
        std::shared_ptr<const safe_files::UniqueFd> folder;  // held until the file is gone
        std::shared_ptr<FileWritePool::Batch> batch;
        std::size_t position = 0;  // in the batch
    };
    // A file placed and still open, and the folder it lies in.
    struct Placed {
        safe_files::LinkedFile file;
        std::shared_ptr<const safe_files::UniqueFd> folder;  // held until the file is closed
        int index = 0;  // the entry's
    };
    // A folder made ahead of its entry, under a hidden name in its parent.
    struct AheadFolder {
        int index = 0;  // the entry's
        QString path;   // its destination
        safe_files::PendingFolder folder;
    };

    // The folder the file of the entry at `index` may be filled ahead in,
    // null when it waits for its turn; `bytes` learns its size.
    std::shared_ptr<const safe_files::UniqueFd> folder_ahead(int index, std::uint64_t& bytes);
    // The open folder at `path`: the one in use, or one made ahead; null
    // when there is none.
    std::shared_ptr<const safe_files::UniqueFd> open_folder_at(const QString& path) const;
    // Makes the folder of the entry at `index` ahead of its turn, where
    // nothing stands at its name yet; whether it did.
    bool make_folder_ahead(int index);
    // Drops a file filled ahead, once filled, while its folder is held.
    static void drop_file(Ahead& ahead) noexcept;
    // Drops a folder made ahead, after the files filled in it and the
    // folders made in it.
    void drop_folder(AheadFolder& made) noexcept;
    // What closes the files placed so far, for a batch to do first.
    std::function<void()> closing_of_placed();
    // Makes room for another descriptor, the `attempt`-th time for one step
    // (with_descriptors()), `waited` so far: whether to try again.
    bool make_room(int attempt, std::chrono::milliseconds& waited);
    // Logs, once a run, that the process ran out of descriptors.
    void tell_shortage();
    // Makes the hidden folders of staging_for() in the target, where it is
    // open; none where they cannot be made.
    void make_staging();
    // Removes what is left in the hidden folders, and the folders.
    void remove_staging() noexcept;
    // Drops the files filled ahead and the folders made ahead, once the
    // writing threads are done, and closes the files placed.
    void drop_everything_held();
    // Lets go of everything held ahead: the files filled ahead and the
    // folders made ahead are dropped (their entries are filled and made at
    // their turns), the files placed are closed, and from now on less is
    // held ahead.
    void let_go_ahead();

    const QList<ExtractItemInfo>& items_;
    ExtractDestinations& destinations_;
    TargetFolders& folders_;
    safe_files::DiskFacts& disk_;
    const std::atomic<bool>& stop_;
    const SizeAhead size_ahead_;
    const FillAhead fill_;
    const CloseFailed close_failed_;
    std::atomic<std::size_t> open_placed_{0};  // files placed and not closed yet
    FileWritePool pool_;
    DescriptorBudget budget_;
    bool told_shortage_ = false;  // the run logged that it ran out of descriptors
    std::chrono::milliseconds most_wait_;
    bool waited_out_ = false;  // an entry waited the whole time, and none came free since
    std::vector<Placed> placed_;  // to be closed, in the next batch
    std::deque<Ahead> ahead_;                // by entry index, in order
    std::deque<AheadFolder> ahead_folders_;  // by entry index, in order
    // The target folder as open when files first went ahead, and the hidden
    // folders made in it (staging_for()), with the mount they lie on.
    std::shared_ptr<const safe_files::UniqueFd> target_;
    bool target_looked_at_ = false;
    std::once_flag staging_made_;
    std::vector<safe_files::PendingFolder> staging_;
    std::uint64_t staging_mount_ = 0;
    int next_ahead_ = 0;  // the first entry not yet looked at ahead
    std::size_t batch_files_ = 1;  // the most files of the next batch
};
