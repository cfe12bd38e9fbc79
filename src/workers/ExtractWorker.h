// Copies chosen entries of the document to a local folder on a worker thread:
// entries of the opened image through the image handler, entries added from
// disk from their local source, folders (those made in the editor too)
// created at their place.
//
// A failed entry does not end the run: its failure is logged, collected, and
// reported once at the end. The run ends with exactly one of extract_completed
// (every entry extracted), extract_error (the report of the failed entries, or
// the failure of the whole run) or nothing (stopped).
//
// Files are filled on a few threads (FileWritePool), in batches, ahead of the
// entry the worker reports, but stay out of sight (unnamed, or under a hidden
// temporary name) until their entry's turn: only then does a file take its
// name, replacing what stood there, so that entries take effect in list order
// (of two entries with one destination the later wins) and a stop leaves
// every file not reached as it was. A folder that does not exist yet is made
// ahead too, under a hidden temporary name, for the files in it to be filled
// ahead; it takes its name at its turn, and one never reached is removed.
// The signals come one entry after the other, in list order. The extract
// command sets should_stop directly from the GUI thread; the stop also
// interrupts the file being read out of the image.
#pragma once

#include <QObject>
#include <QStringList>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "iso/ISOHandler.h"
#include "iso/SafeFiles.h"
#include "workers/FileWritePool.h"
#include "workers/WorkerRecords.h"

class ExtractWorker : public QObject {
    Q_OBJECT

public:
    ExtractWorker(std::shared_ptr<ISOHandler> iso_handler, ExtractInfo extract_info);

    const std::shared_ptr<ISOHandler> iso_handler;
    const ExtractInfo extract_info;
    std::atomic<bool> should_stop{false};
    int current_progress = 0;   // entries extracted so far
    qint64 processed_size = 0;  // bytes of every file written so far
    // Seconds since the epoch of the last work report; any thread that moves
    // data may send the next one.
    std::atomic<double> last_update_time{0};

    // Where an entry goes below target_dir. Throws when a name of the entry
    // would lead out of target_dir.
    static QString destination_of(const ExtractItemInfo& item, const QString& target_dir);

public slots:
    void extract();

signals:
    // Entries extracted so far, and total_items: after each extracted entry.
    void progress_updated(int done, int total);
    void status_updated(const QString& text);
    void extract_completed();
    void extract_error(const QString& text);
    // The share of the run's work done, in percent: every entry handled and
    // every byte of file data moved (also ahead of its entry), at most every
    // 0.1 s while data moves, and once at the end. Never an entry count.
    void work_progress_updated(int percent);
    // Once before the summary, when the extraction met entries of the image
    // that it does not write (links, special files): "path (kind)" each.
    void entries_skipped(const QStringList& entries);

private:
    // Where an entry goes: the path, and the folder and name it is made of.
    struct Destination {
        QString path;
        QString folder;
        QString name;
    };
    // A file being filled ahead of its entry, in the folder that was in use.
    struct Ahead {
        int index = 0;  // the entry's
        std::shared_ptr<const safe_files::UniqueFd> folder;  // outlives the file
        std::shared_ptr<FileWritePool::Batch> batch;
        std::size_t position = 0;  // in the batch
    };
    // A folder made ahead of its entry, under a hidden name in its parent.
    struct AheadFolder {
        int index = 0;  // the entry's
        QString path;   // its destination
        safe_files::PendingFolder folder;
    };
    // A folder entry that failed: the entries below it are not tried, and
    // its one failure says how many there were.
    struct FailedFolder {
        QString destination;
        qsizetype failure = 0;  // its line in the failures
        int below = 0;
    };

    void _handle_original_item(FileWritePool& pool, const ExtractItemInfo& item);
    void _handle_added_item(FileWritePool& pool, const ExtractItemInfo& item);
    // Counts the file of `size` bytes just written at file_path.
    void _update_progress(const QString& file_path, qint64 size);
    void emit_entry_status(const ExtractItemInfo& item);
    // The status texts are only made while someone listens to them (asked
    // once, as the run starts).
    bool status_followed() const { return status_followed_; }
    // destination_of() the entry at `index`, worked out once per run; throws
    // as destination_of() does.
    const Destination& destination_at(int index);
    // The open folder `folder` (target_dir or a folder below it), made when
    // missing, without following links below target_dir. Every file of an
    // entry is written through this descriptor, never by its path.
    int folder_below_target(const QString& folder);
    // Puts the file of the current entry at `destination`: the one filled
    // ahead when there is one, else one filled now by `prepare(folder)`.
    template <class Prepare>
    safe_files::WrittenFile place_file(FileWritePool& pool, const Destination& destination, bool keep_existing_mode,
                                       const Prepare& prepare);

    // The data of every file of the image among the entries, looked up once
    // at the start; the size of the whole run's work.
    void measure_work();
    // Adds work done, from any thread, and reports it when it is time.
    void add_work(std::uint64_t amount);
    int work_percent() const;
    // Transfers that stop with the run, report the bytes they move and
    // announce their temporary files to the interrupt cleanup.
    isolib::TransferControl transfer_control();
    std::function<void(std::uint64_t)> byte_counter();

    // Hands the files of the entries after `index` to the pool, a batch at
    // a time, as far as their folders are open or can be made ahead;
    // anything else waits for its turn.
    void look_ahead(FileWritePool& pool, int index);
    // Whether the file of the entry at `index` may be filled ahead: its
    // folder, null when it waits for its turn; `bytes` learns its size.
    std::shared_ptr<const safe_files::UniqueFd> ahead_folder(int index, std::uint64_t& bytes);
    // The open folder at `path`: the one in use, or one made ahead; null
    // when there is none.
    std::shared_ptr<const safe_files::UniqueFd> open_folder_at(const QString& path) const;
    // Makes the folder of the entry at `index` ahead of its turn, where
    // nothing stands at its name yet; whether it did.
    bool make_folder_ahead(int index);
    // Makes the folder of the current entry: the one made ahead takes its
    // name when its parent is still the folder it was made in; else the
    // folder is opened, or made, at its path as ever.
    void enter_folder(const Destination& destination);
    // Fills the file of the entry at `index` in `folder`, on a writing
    // thread; its destination has been worked out before.
    safe_files::PendingFile fill_ahead(int index, int folder);
    // Drops every file and folder made ahead and not placed.
    void drop_ahead(FileWritePool& pool);

    // Whether the entry lies below a folder that failed (then it counts
    // there); closes the record of that folder once the walk has left it.
    bool below_failed_folder(const QString& destination);
    void close_failed_folder();

    safe_files::CachedFolder folders_;  // the folders used last
    std::deque<Ahead> ahead_;           // by entry index, in order
    std::deque<AheadFolder> ahead_folders_;  // by entry index, in order
    // Folders made ahead that could not take their names: removed at the
    // end, once the files filled ahead in them are gone.
    std::vector<safe_files::PendingFolder> dropped_folders_;
    std::vector<std::optional<ImageFileSource>> sources_;  // by entry index
    std::vector<Destination> destinations_;  // by entry index; empty until worked out
    // The file whose destination was worked out whole last, its folder, and
    // its path up to its name.
    const ExtractItemInfo* last_file_ = nullptr;
    QString last_file_folder_;
    QString last_file_prefix_;
    int current_index_ = 0;
    int next_ahead_ = 0;  // the first entry not yet looked at ahead
    std::size_t batch_files_ = 1;  // the most files of the next batch
    bool status_followed_ = false;
    // Descriptors of files placed already, closed by the next batch's thread.
    std::vector<safe_files::UniqueFd> placed_open_;
    std::uint64_t work_total_ = 0;
    std::atomic<std::uint64_t> work_done_{0};
    std::optional<FailedFolder> failed_folder_;
    QStringList failures_;
};
