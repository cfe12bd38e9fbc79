// The extract command: copies the selected entries (from the image, or from
// disk for added ones) into a local folder through the extract worker. The
// command returns at once; the outcome is reported when the worker ends.
#include "commands/ActionHandler.h"

#include "app/Logger.h"
#include "commands/CommandSupport.h"
#include "commands/ProgressForwarding.h"
#include "iso/EntryNames.h"
#include "iso/ISOHandler.h"
#include "iso/ImageNotes.h"
#include "iso/PathText.h"
#include "ui/Dialogs.h"
#include "ui/ExtViews.h"
#include "ui/ItemRoles.h"
#include "workers/ExtractProgressView.h"
#include "workers/ExtractWorker.h"
#include "workers/ProgressWindow.h"

#include <QFileInfo>
#include <QHash>
#include <QLabel>
#include <QMainWindow>
#include <QStandardItemModel>
#include <QThread>

#include <sys/stat.h>

namespace {

// How one extraction ended, as the GUI thread learns it.
struct ExtractOutcome {
    QString target_dir;
    // Set only when the worker reports completion. If this is false and failure is empty, as after
    // a cancelled run, no box is shown at the end.
    bool completed = false;
    QString failure;  // the worker's report of the entries that failed
    QList<ImageNote> skipped;  // entries of the image it does not write
};

// The heading of the entries of one kind that an extraction does not
// write: what happened to them.
QString not_extracted_heading(ImageNote::Kind kind)
{
    // Links and special files share one heading, so success_text puts both kinds into a single
    // group.
    switch (kind) {
    case ImageNote::Kind::symbolic_link:
    case ImageNote::Kind::special_file:
        return QStringLiteral("Not extracted (links and special files are not written):");
    case ImageNote::Kind::only_in_other_trees:
        return QStringLiteral("Not extracted (only trees of the image that are not shown hold them):");
    default: return QStringLiteral("Not extracted:");
    }
}

// The Success box: where the entries went, and what of the image was not
// written, each group under what happened to it.
QString success_text(const ExtractOutcome& outcome)
{
    // The limit applies to each group separately: a group of 23 entries shows 20 lines and then
    // "... and 3 more".
    constexpr qsizetype kShownSkipped = 20;
    QString text = QStringLiteral("Extraction completed successfully.\n\nLocation: ") + outcome.target_dir;
    // The hash keeps no order of its own, so this list remembers in which order the groups are to
    // be printed.
    QStringList headings;  // in the order their entries first come
    QHash<QString, QStringList> groups;
    for (const ImageNote& note : outcome.skipped) {
        const QString heading = not_extracted_heading(note.kind);
        if (!groups.contains(heading)) headings << heading;
        groups[heading] << image_notes::skipped_line(note);
    }
    for (const QString& heading : headings) {
        const QStringList& lines = groups.value(heading);
        text += QStringLiteral("\n\n") + heading;
        // first() must not be asked for more lines than there are, hence the smaller of the two
        // numbers.
        for (const QString& line : lines.first(std::min(kShownSkipped, lines.size())))
            text += QStringLiteral("\n") + line;
        if (lines.size() > kShownSkipped) text += QStringLiteral("\n... and %1 more").arg(lines.size() - kShownSkipped);
    }
    return text;
}

}  // namespace

// Asks for the target folder and turns the selection into a flat list of items with the totals the
// worker needs. It returns nullopt when nothing is selected, when the user cancels, when no item
// is found or when something throws; apart from cancelling, the user has then already been told,
// so the caller just returns.
std::optional<ExtractInfo> EventsHandler::_prepare_extract_info()
{
    try {
        const QModelIndexList list_selection = list().selectedIndexes();
        const QModelIndexList tree_selection = tree().selectedIndexes();
        if (list_selection.isEmpty() && tree_selection.isEmpty()) {
            Dialogs::warning(main_window_, QStringLiteral("Warning"),
                             QStringLiteral("Please select files or folders to extract"));
            return std::nullopt;
        }
        const QString target_dir = Dialogs::instance().existing_directory(
            main_window_, QStringLiteral("Select Extract Directory"), QString());
        // Cancelling the folder dialog gives an empty path, which ends the command without a
        // message.
        if (target_dir.isEmpty()) return std::nullopt;

        const QStandardItem* root = root_item();
        QList<ExtractItemInfo> items;
        bool root_selected = false;
        // Adds an item and, for a folder, everything beneath it, with each folder ahead of its
        // contents. It is a std::function because the lambda calls itself by name. The base item
        // is passed down unchanged, so every descendant is recorded relative to the entry the user
        // picked.
        const std::function<void(const QStandardItem*, const QStandardItem*)> collect_items =
            [&](const QStandardItem* item, const QStandardItem* base_item) {
                if (item == root) return;
                items.append(ExtractItemInfo::from_tree_item(item, root, base_item));
                if (item->data(ITEM_KIND_ROLE).toString() == QLatin1String("folder"))
                    for (int row = 0; row < item->rowCount(); ++row) collect_items(item->child(row, 0), base_item);
            };

        // A selection in the list takes precedence; the tree's selection is used only when the
        // list has none.
        if (!list_selection.isEmpty()) {
            for (const QModelIndex& index : list_selection) {
                const QStandardItem* entry = list().model->itemFromIndex(index);
                if (!entry) continue;
                // List entries belong to a different model, so the tree item with the same path is
                // looked up, from the first row down through all levels, stopping at one hit. The
                // walk then runs over the tree's children. An entry with no match is skipped.
                const QModelIndexList twins = tree().model->match(
                    tree().model->index(0, 0), ITEM_PATH_ROLE, entry->data(ITEM_PATH_ROLE), 1,
                    Qt::MatchRecursive | Qt::MatchExactly);
                if (twins.isEmpty()) continue;
                const QStandardItem* twin = tree().model->itemFromIndex(twins.first());
                collect_items(twin, twin);
            }
        } else {
            for (const QModelIndex& index : tree_selection) {
                const QStandardItem* item = tree().model->itemFromIndex(index);
                if (!item) continue;
                if (item == root) {
                    // The root itself is not an item to write, so each of its children becomes a
                    // base of its own. The flag lets left_out_of know that the whole document was
                    // chosen.
                    root_selected = true;
                    for (int row = 0; row < root->rowCount(); ++row) collect_items(root->child(row, 0), root->child(row, 0));
                } else {
                    collect_items(item, item);
                }
            }
        }
        // Reached, for example, when only the root is selected and the document is empty.
        if (items.isEmpty()) {
            Dialogs::warning(main_window_, QStringLiteral("Warning"), QStringLiteral("No items to extract"));
            return std::nullopt;
        }

        ExtractInfo info;
        info.target_dir = target_dir;
        info.items = items;
        info.total_items = int(items.size());
        info.left_out = ExtractInfo::left_out_of(iso_handler_->listing_notes(), items, root_selected);
        // A document without an image path, or whose image is no longer on disk, leaves iso_size
        // at its initial value.
        if (current_iso_path_ && QFileInfo::exists(*current_iso_path_)) info.iso_size = QFileInfo(*current_iso_path_).size();
        for (const ExtractItemInfo& item : items) {
            // Only added files are measured on disk. Folders and entries that come from the image
            // add nothing to this sum.
            if (!item.is_added || item.type != QLatin1String("file")) continue;
            struct stat local {};
            // A file that cannot be measured is logged and left out of the sum, but it stays in
            // the list of items.
            if (::stat(path_text::local_bytes(item.path).c_str(), &local) == 0)
                info.added_files_size += local.st_size;
            else
                command_logger().warning(QStringLiteral("Failed to get size for ") + entry_names::printable(item.path) +
                                         QStringLiteral(": the file does not exist"));
        }
        return info;
    } catch (...) {
        const QString error = handled_error_text();
        command_logger().error(QStringLiteral("Failed to prepare extract info: ") + error);
        Dialogs::critical(main_window_, QStringLiteral("Error"), QStringLiteral("Failed to prepare extraction: ") + error);
        return std::nullopt;
    }
}

// Sets up a worker on its own thread and a progress window, connects them and returns while the
// copying runs. The worker's signals arrive in the GUI thread through the window, which passes on
// the end of the run; that stops the thread, and the thread's finished signal brings up the
// result.
void EventsHandler::toolbar_extract_click()
{
    if (refuse_while_busy("Extract") || !has_document()) return;
    try {
        const std::optional<ExtractInfo> extract_info = _prepare_extract_info();
        if (!extract_info) return;
        // Shared by the lambdas below, which run after this method has returned. They all have a
        // GUI object as context, so the outcome is written and read in the GUI thread only and
        // needs no lock.
        auto outcome = std::make_shared<ExtractOutcome>();
        outcome->target_dir = extract_info->target_dir;

        auto* thread = new QThread();
        auto* worker = new ExtractWorker(iso_handler_, *extract_info);
        // The worker is created without a parent because Qt refuses to move an object that has
        // one.
        worker->moveToThread(thread);
        auto* window = new ProgressWindow(QStringLiteral("Extracting Files"), main_window_);
        progress_window = window;
        window->hold_until_finished(thread);

        // The worker now lives in the new thread, so extract() runs there and not in the GUI
        // thread.
        QObject::connect(thread, &QThread::started, worker, &ExtractWorker::extract);
        follow_extract_progress(worker, window, [relay = ProgressRelay::create(window)](double percent, const QString& text) {
            relay->report(percent, text);
        });
        QObject::connect(worker, &ExtractWorker::entries_skipped, window,
                         [outcome](const QList<ImageNote>& entries) { outcome->skipped = entries; });
        QObject::connect(worker, &ExtractWorker::extract_completed, window, [window, outcome] {
            // The flag is set before the signal that makes the thread quit, so it is in place by
            // the time finished is handled.
            outcome->completed = true;
            emit window->operation_completed();
        });
        QObject::connect(worker, &ExtractWorker::extract_error, window, [window, outcome](const QString& text) {
            outcome->failure = text;
            emit window->operation_failed(text);
        });
        // The connection must be direct. The worker's thread is busy inside extract() and would
        // not get to a queued call until the copying was over, so the flag is set from the thread
        // that emits the signal.
        QObject::connect(window, &ProgressWindow::operation_cancelled, worker, [worker] { worker->should_stop = true; },
                         Qt::DirectConnection);
        // Each of the three ways to end stops the thread's event loop. After a cancel the loop can
        // only exit once extract() has returned, so finished does not come while the worker is
        // still copying.
        QObject::connect(window, &ProgressWindow::operation_completed, thread, &QThread::quit);
        QObject::connect(window, &ProgressWindow::operation_failed, thread, &QThread::quit);
        QObject::connect(window, &ProgressWindow::operation_cancelled, thread, &QThread::quit);
        // The main window is the context here because the progress window is on its way out at
        // this point. The exception is caught inside the lambda, as it must not pass into Qt's
        // event loop.
        QObject::connect(thread, &QThread::finished, main_window_, [this, outcome] {
            try {
                if (outcome->completed)
                    Dialogs::information(main_window_, QStringLiteral("Success"), success_text(*outcome));
                else if (!outcome->failure.isEmpty())
                    Dialogs::critical(main_window_, QStringLiteral("Error"), outcome->failure);
            } catch (...) {
                command_logger().error(QStringLiteral("Reporting the extraction failed: ") + handled_error_text());
            }
        });
        QObject::connect(thread, &QThread::finished, window, &QObject::deleteLater);
        // The stop function may be called after the worker has been deleted; the QPointer is null
        // by then and the call does nothing.
        track_operation(thread, worker, [worker = QPointer<ExtractWorker>(worker)] {
            if (worker) worker->should_stop = true;
        });

        // Started only after all connections are made, so no signal of the worker can be missed.
        thread->start();
        window->start();
    } catch (...) {
        const QString message = QStringLiteral("Extract operation failed: ") + handled_error_text();
        command_logger().error(message);
        Dialogs::critical(main_window_, QStringLiteral("Error"), message);
    }
}
