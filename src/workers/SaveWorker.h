// Writes the document to an image file on a worker thread: always a complete
// new image built from the save tree. Before the handler's one library
// object is closed and reused to build the new image, the worker notes where
// the data of every file of the opened image lies (which stays readable
// after the close); the write copies those files straight from the opened
// image file, with the times their records carry.
//
// The new image goes to a temporary file beside the output and replaces the
// output only when complete, so a failed or stopped save never damages the
// user's file. A stop also reaches the walk of the opened image and the
// write. After a stop or a failure the handler holds the opened image again,
// with the volume information and formats it had before the save.
//
// Wiring: move the worker to its own thread, connect the thread's start to
// save and the progress window's cancel signal to cancel with
// Qt::DirectConnection, so the flag is set while save runs.
#pragma once

#include <QObject>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

#include "iso/ISOHandler.h"
#include "workers/InterruptCleanup.h"
#include "workers/SaveFailureText.h"
#include "workers/SaveProgress.h"
#include "workers/WorkerRecords.h"

class SaveWorker : public QObject {
    Q_OBJECT

public:
    SaveWorker(std::shared_ptr<ISOHandler> iso_handler, SaveInfo save_info);

    const std::shared_ptr<ISOHandler> iso_handler;
    const SaveInfo save_info;
    std::atomic<bool> should_stop{false};
    std::optional<QString> temp_dir;  // the temporary folder while it exists

    // Nodes below the root: every file and every folder but the root.
    static int _count_items(const TreeNodeRecord& tree_data);
    // Deletes the temporary folder; a failure is logged, never passed on.
    void _cleanup();

public slots:
    // The run. Success: progress 0, (2), 5, one per entry, the end of the
    // entries, the start of the write, one per step of the bar while the
    // write copies the data, 95, then save_warning when entries were left
    // out or renamed, reopen_iso, save_completed and progress 100
    // (SaveProgress). Failure: save_error. Stop: nothing more.
    void save();
    // Sets the stop flag; nothing else. Safe from any thread.
    void cancel();

signals:
    void progress_updated(double percent, const QString& text);
    void save_completed();
    void save_error(const QString& text);
    void reopen_iso(const QString& path);
    // Entries left out of the written image, each with its reason: entries
    // of the opened image that the document does not carry (links, special
    // files, folders that could not be read), and files of the save tree that
    // no longer exist on disk or cannot be read; then the entries written
    // under names other than their names in the document (the first dozen
    // and a count). Emitted before reopen_iso. The text is ready for the user.
    void save_warning(const QString& text);

private:
    // Makes the temporary folder and keeps it in `kept` for an interrupt.
    static QString make_temp_dir(interrupt_cleanup::Registration& kept);
    // A stop is silent: the temporary folder goes, the handler comes back.
    void end_stopped();
    void process_node(const TreeNodeRecord& node);
    QString copy_path_of(const QString& iso_path) const;
    // Looks at every file of the save tree added from disk, all at once on a
    // few threads, before the walk adds them.
    void look_at_added_files();
    // "/" and the names of iso_path; throws for a "." or ".." among them.
    static QString image_path_of(const QString& iso_path);
    void emit_entry_progress(const QString& text);
    // The work of the write, counted as the library's write counts it: the
    // layout, a share for each entry of each tree (the root included);
    std::uint64_t layout_work() const;
    // for the files below `node`, their bytes and a share for each file.
    std::uint64_t write_work(const TreeNodeRecord& node) const;
    // Brings the handler back to the state it had before the save.
    void restore_handler();
    // Logs and reports (save_warning) what the written image lacks (entries,
    // a boot record), the entries `renamed` and those written under the
    // names shown.
    void warn_of_changes(const QList<RenamedEntry>& renamed);

    // The temporary folder is removed also when the program is interrupted.
    interrupt_cleanup::Registration temp_dir_on_interrupt_;
    int total_items_ = 0;
    int current_item_ = 0;
    std::optional<SaveProgress> progress_;  // from the walk on
    struct LeftOut {
        QString path;
        QString reason;
    };
    QList<LeftOut> left_out_;
    // Entries of the opened image written under the names the document shows
    // in place of their recorded ones: their lines in the save's warning.
    QStringList written_as_shown_;
    bool boot_record_left_out_ = false;  // the opened image boots, the new one does not
    QStringList trees_not_carried_;      // trees the opened image had, or may have had, and the new one lacks
    QHash<QString, ImageFileSource> original_files_;  // the opened image's files, by image path
    QHash<QString, LocalFileFacts> added_files_;      // the files added from disk, by local path
    bool original_closed_ = false;
    bool new_image_started_ = false;
    SaveStep step_ = SaveStep::output;  // the step a failure comes from
};
