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
// Files are written on a few threads (FileWritePool) ahead of the entry the
// worker reports, within the folder in use; the signals still come one entry
// after the other, in list order, each once its file is whole. The extract
// command sets should_stop directly from the GUI thread; the stop also
// interrupts the file being read out of the image, and a file written ahead
// of the entry where the run stops is taken back, so that the target holds
// what was reported.
#pragma once

#include <QObject>
#include <QStringList>

#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <optional>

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
    int current_progress = 0;     // entries extracted so far
    qint64 processed_size = 0;    // bytes of every file written so far
    double last_update_time = 0;  // seconds since the epoch of the last byte report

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
    // Bytes written as a percentage of the extraction's byte total, at most
    // every 0.1 s. Never an entry count.
    void size_progress_updated(int percent);

private:
    // A file being written ahead of its entry.
    struct Ahead {
        std::future<safe_files::WrittenFile> written;
        std::shared_ptr<const safe_files::UniqueFd> folder;
        QString name;
    };

    void _handle_original_item(const ExtractItemInfo& item);
    void _handle_added_item(const ExtractItemInfo& item);
    // Counts the file of `size` bytes just written at file_path.
    void _update_progress(const QString& file_path, qint64 size);
    void emit_entry_status(const ExtractItemInfo& item);
    // The open folder `folder` (target_dir or a folder below it), made when
    // missing, without following links below target_dir. Every file of an
    // entry is written through this descriptor, never by its path.
    int folder_below_target(const QString& folder);

    // Hands the files of the entries after `index` to the pool, as far as
    // they go into the folder in use; anything else waits for its turn.
    void look_ahead(FileWritePool& pool, int index);
    std::optional<Ahead> start_ahead(FileWritePool& pool, const ExtractItemInfo& item);
    // The file of the current entry when it was written ahead into the
    // folder that is still at its path: its outcome, or OperationCancelled
    // when the stop came before the entry was done.
    std::optional<safe_files::WrittenFile> written_ahead(const QString& destination);
    // Takes back every file written ahead that no report announced.
    void take_back_ahead(FileWritePool& pool);

    safe_files::CachedFolder folders_;  // the folder used last
    std::map<int, Ahead> ahead_;        // by entry index
    int current_index_ = 0;
    int next_ahead_ = 0;                // the first entry not yet looked at ahead
};
