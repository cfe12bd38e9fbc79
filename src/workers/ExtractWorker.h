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
// Files are filled ahead of the entry reported, and folders made ahead
// (ExtractLookAhead), but stay out of sight until their entry's turn: only
// then does a file take its name, replacing what stood there, so that
// entries take effect in list order (of two entries with one destination the
// later wins) and a stop leaves every file not reached as it was. The signals
// come from the worker's thread alone, one entry after the other, in list
// order. The extract command sets should_stop directly from the GUI thread;
// the stop also interrupts the file being read out of the image.
#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "iso/DiskFacts.h"
#include "iso/ISOHandler.h"
#include "workers/ExtractDestinations.h"
#include "workers/ExtractLabel.h"
#include "workers/ExtractLookAhead.h"
#include "workers/ExtractSources.h"
#include "workers/ExtractWorkMeter.h"
#include "workers/TargetFolders.h"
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
    // Seconds since the epoch of the last work report.
    double last_update_time = 0;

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
    // every byte of file data moved (also ahead of its entry), each time it
    // grows (while the worker waits for a file, about every 0.1 s); it never
    // goes back. Never an entry count.
    void work_progress_updated(int percent);
    // What the progress window's label says (ExtractLabel): the entry being
    // written and the entries done (their turns over), from the turns and,
    // while files are filled ahead, from the bar; never back. At the end,
    // the summary.
    void label_updated(const QString& text);
    // Once before the summary, when the extraction met entries of the image
    // that it does not write (links, special files, entries only trees not
    // shown hold): the notes on them.
    void entries_skipped(const QList<ImageNote>& entries);

private:
    using Destination = ExtractDestinations::Destination;
    // A folder entry that failed: the entries below it are not tried, and
    // its one failure says how many there were.
    struct FailedFolder {
        QString destination;
        qsizetype failure = 0;  // its line in the failures
        int below = 0;
    };

    void _handle_original_item(const ExtractItemInfo& item);
    void _handle_added_item(const ExtractItemInfo& item);
    // Counts the file of `size` bytes just written at file_path.
    void _update_progress(const QString& file_path, qint64 size);
    void emit_entry_status(const ExtractItemInfo& item);
    // The status and label texts are only made while someone listens to
    // them (asked once, as the run starts).
    bool status_followed() const { return status_followed_; }
    bool label_followed() const { return label_.has_value(); }
    void show_on_label(const std::optional<QString>& text);
    // Puts the file of the current entry at `destination`: the one filled
    // ahead when there is one, else one filled now by `prepare(folder)`.
    template <class Prepare>
    safe_files::WrittenFile place_file(const Destination& destination, bool keep_existing_mode,
                                       const Prepare& prepare);

    // Reports the work done, from the worker's thread, when its whole
    // percentage has grown: at most 101 reports a run, in order.
    void report_work();
    // Called while one entry holds the worker (its file being filled, or
    // waited for): reports the work, and once the entry has taken a while,
    // has the label name the entry that the work has reached
    // (ExtractWorkMeter), the entries before it counted done.
    void report_long_entry();
    // Transfers of the entry at `index` that stop with the run, count the
    // bytes they move and announce their temporary files to the interrupt
    // cleanup.
    isolib::TransferControl transfer_control(int index);
    std::function<void(std::uint64_t)> byte_counter(int index);
    // Counts `bytes` of the entry at `index`, from any thread.
    void count_bytes(std::uint64_t bytes, int index);
    // The file of the entry at `index`, filled in `folder`: on a writing
    // thread ahead of its turn, or by the worker at its turn.
    safe_files::PendingFile fill_file(int index, int folder);

    // Whether the entry lies below a folder that failed (then it counts
    // there); closes the record of that folder once the walk has left it.
    bool below_failed_folder(const QString& destination);
    void close_failed_folder();

    ExtractDestinations destinations_;
    TargetFolders folders_;
    safe_files::DiskFacts disk_;
    ExtractSources sources_;
    ExtractWorkMeter work_;
    std::optional<ExtractLookAhead> look_ahead_;  // while the run lasts; uses all the above
    int reported_percent_ = -1;
    std::optional<ExtractLabel> label_;  // while someone follows the label
    double entry_started_ = 0;  // seconds since the epoch: the current entry's start
    std::thread::id run_thread_;
    int current_index_ = 0;
    bool status_followed_ = false;
    std::optional<FailedFolder> failed_folder_;
    QStringList failures_;
    // Files placed whose closing, left to a writing thread, failed: their
    // entries, and the failures' texts.
    std::mutex closing_failures_mutex_;
    QList<QPair<int, QString>> closing_failures_;
};
