// The open command: reads an image file into the document, directly on the
// GUI thread for a small image, in the background for a large one, and the
// reopen of a file just written by the save command.
//
// Every road reads into a fresh image handler and a detached tree; the
// document is replaced only when the whole image was read, so a failed or
// cancelled open leaves the previous document exactly as it was.
#include "commands/ActionHandler.h"

#include "app/Logger.h"
#include "app/Predefined.h"
#include "commands/CommandSupport.h"
#include "commands/ItemFactory.h"
#include "commands/ProgressForwarding.h"
#include "commands/RecordBatch.h"
#include "iso/ISOHandler.h"
#include "iso/EntryNames.h"
#include "iso/ImageNotes.h"
#include "iso/OpenFailureText.h"
#include "ui/Dialogs.h"
#include "ui/DocumentItems.h"
#include "ui/ExtViews.h"
#include "ui/ItemRoles.h"
#include "workers/OpenWorker.h"
#include "workers/ProgressWindow.h"
#include "workers/SaveProgress.h"

#include <QHash>
#include <QMainWindow>
#include <QStandardItem>
#include <QThread>

void EventsHandler::toolbar_open_click()
{
    if (refuse_while_busy("Open")) return;
    try {
        if (!settle_unsaved_changes(false)) return;
        const QString file_path = Dialogs::instance().open_file_name(
            main_window_, QStringLiteral("Select ISO File"), QString(), QStringLiteral("ISO Files (*.iso)"));
        if (file_path.isEmpty()) return;
        open_counted(file_path);
    } catch (...) {
        const QString error = handled_error_text();
        const QString message = open_failure_text::with_prefix(QStringLiteral("Failed to open ISO file: "), error);
        command_logger().error(message);
        Dialogs::critical(main_window_, QStringLiteral("Error"), message);
    }
}

// Counts the image's folders and files, then reads it directly or in the
// background. The handler that counted is the one the document keeps.
void EventsHandler::open_counted(const QString& file_path)
{
    try {
        auto handler = std::make_shared<ISOHandler>();
        const OpenIsoResult opened = handler->open_iso(file_path);
        if (opened.file_count + opened.dir_count > Predefined::BATCH_OPEN_THRESHOLD) {
            _handle_batch_open(file_path, std::move(handler));
            return;
        }
        handler->update_iso_formats();
        auto root = make_root_item();
        _add_iso_items(root.get(), opened.entries);
        install_document(std::move(root), std::move(handler), file_path);
        warn_about_image_notes();
    } catch (...) {
        const QString error = handled_error_text();
        command_logger().error(QStringLiteral("Failed to check ISO content: ") + error);
        Dialogs::critical(main_window_, QStringLiteral("Error"),
                          open_failure_text::with_prefix(QStringLiteral("Failed to open ISO file: "), error));
    }
}

void EventsHandler::_add_iso_items(QStandardItem* parent_item, const QList<ListingRecord>& items,
                                   const std::function<void()>& item_made) const
{
    const ItemFactory factory(tree());
    const std::function<void(QStandardItem*, const QList<ListingRecord>&)> add =
        [&](QStandardItem* parent, const QList<ListingRecord>& entries) {
            QList<QStandardItem*> row_items;
            row_items.reserve(entries.size());
            for (const ListingRecord& entry : entries) {
                std::unique_ptr<QStandardItem> item = factory.image_entry(entry.name, entry.is_dir, entry.path);
                if (item_made) item_made();
                if (entry.is_dir) add(item.get(), entry.children);
                row_items.append(item.release());
            }
            // One insertion per folder keeps building a large tree cheap.
            if (!row_items.isEmpty()) parent->appendRows(row_items);
        };
    add(parent_item, items);
}

void EventsHandler::warn_about_image_notes()
{
    const QString warning = image_notes::open_warning(iso_handler_->listing_notes());
    if (warning.isEmpty()) return;
    command_logger().warning(QStringLiteral("Opened with notes: ") + warning);
    Dialogs::warning(main_window_, QStringLiteral("Warning"), warning);
}

// ------------------------------------------------------- background open --

namespace {

// What one background open builds while the worker streams the image.
struct OpenRun {
    std::unique_ptr<QStandardItem> root;
    QHash<QString, QStandardItem*> folders;  // image path -> its folder item below `root`
    bool completed = false;
};

// Makes the item of one record and hangs it below its folder, found by path.
void place_created_record(OpenRun& run, const ItemFactory& factory, const CreatedItemRecord& record)
{
    try {
        if (record.is_root) {
            run.root.reset(make_root_item());
            run.folders.insert(record.path, run.root.get());
            return;
        }
        QStandardItem* parent = run.folders.value(record.parent_path);
        if (!parent) {
            command_logger().error(QStringLiteral("Parent not found for path: ") + entry_names::printable(record.parent_path));
            return;
        }
        const bool is_folder = record.type == QLatin1String("folder");
        std::unique_ptr<QStandardItem> item = factory.image_entry(record.name, is_folder, record.path);
        if (is_folder) run.folders.insert(record.path, item.get());
        parent->appendRow(item.release());
    } catch (...) {
        command_logger().error(QStringLiteral("Failed to create item: ") + handled_error_text());
        log_exception(command_logger(), QStringLiteral("Exception details:"));
    }
}

}  // namespace

void EventsHandler::_handle_batch_open(const QString& file_path, std::shared_ptr<ISOHandler> handler)
{
    try {
        auto run = std::make_shared<OpenRun>();
        const ItemFactory factory(tree());

        auto* thread = new QThread();
        auto* worker = new OpenWorker(OpenInfo{file_path, handler});
        worker->moveToThread(thread);
        ProgressWindow window(QStringLiteral("Opening ISO"), main_window_);
        window.hold_until_finished(thread);  // it outlives the worker's thread: the batches below rely on it

        // Records and progress leave the worker's thread in batches (see RecordBatch).
        const auto records = RecordBatch<CreatedItemRecord>::create(
            &window, [run, &factory](const QList<CreatedItemRecord>& batch) {
                for (const CreatedItemRecord& record : batch) place_created_record(*run, factory, record);
            });
        QObject::connect(thread, &QThread::started, worker, &OpenWorker::open_iso);
        forward_progress(worker, &OpenWorker::progress_updated, &window);
        QObject::connect(
            worker, &OpenWorker::item_created, worker, [records](const CreatedItemRecord& record) { records->push(record); },
            Qt::DirectConnection);
        QObject::connect(worker, &OpenWorker::open_completed, &window, [run, records, &window] {
            records->drain_now();
            run->completed = true;
            window.accept();
        });
        QObject::connect(worker, &OpenWorker::open_error, &window, [this](const QString& text) {
            Dialogs::critical(main_window_, QStringLiteral("Error"),
                              open_failure_text::with_prefix(QStringLiteral("Failed to open ISO: "), text));
        });
        QObject::connect(worker, &OpenWorker::open_error, &window, &QDialog::reject);
        QObject::connect(&window, &ProgressWindow::operation_cancelled, worker, &OpenWorker::cancel,
                         Qt::DirectConnection);
        QObject::connect(worker, &OpenWorker::open_error, thread, &QThread::quit);
        QObject::connect(&window, &ProgressWindow::operation_cancelled, thread, &QThread::quit);
        track_operation(thread, worker, [worker = QPointer<OpenWorker>(worker)] {
            if (worker) worker->cancel();
        });

        thread->start();
        window.start();
        const int result = window.exec();

        // The worker's thread has ended: the handler and the tree are ours alone.
        if (result != QDialog::Accepted || !run->completed || !run->root) {
            command_logger().info(QStringLiteral("Background open did not complete; the document is unchanged"));
            return;
        }
        install_document(std::move(run->root), std::move(handler), file_path);
        warn_about_image_notes();
    } catch (...) {
        const QString error = handled_error_text();
        command_logger().error(QStringLiteral("Batch open operation failed: ") + error);
        log_exception(command_logger(), QStringLiteral("Exception details:"));
        Dialogs::critical(main_window_, QStringLiteral("Error"), QStringLiteral("Open operation failed: ") + error);
    }
}

// ----------------------------------------------------- reopen after save --

bool EventsHandler::_reopen_saved_iso(const QString& iso_path, ReadBackProgress* progress)
{
    try {
        // The save's window stays open meanwhile: its bar moves on as the
        // entries are listed and their items made. No event is handled until
        // the document is whole.
        ReadBackProgress unseen({}, 0);
        ReadBackProgress& steps = progress ? *progress : unseen;
        auto handler = std::make_shared<ISOHandler>();
        const OpenIsoResult opened = handler->open_iso(iso_path, [&steps] { steps.listed(); });
        steps.opened(opened.file_count + opened.dir_count);
        // The formats stay those the save was made with.
        handler->iso_formats = iso_handler_->iso_formats;
        auto root = make_root_item();
        _add_iso_items(root.get(), opened.entries, [&steps] { steps.made(); });
        install_document(std::move(root), std::move(handler), iso_path);
        warn_about_image_notes();
        return true;
    } catch (...) {
        const QString error = handled_error_text();
        command_logger().error(QStringLiteral("Failed to reopen saved ISO: ") + error);
        // The tree still describes the image as it was before the save; it
        // cannot be saved again from there, so the document is closed.
        try {
            remove_document(std::make_shared<ISOHandler>());
        } catch (...) {
            command_logger().error(QStringLiteral("Closing the document failed: ") + handled_error_text());
        }
        Dialogs::critical(main_window_, QStringLiteral("Error"),
                          QStringLiteral("Failed to reopen saved ISO: ") + error +
                              QStringLiteral("\n\nThe image was saved to:\n") + iso_path +
                              QStringLiteral("\n\nbut it could not be read back, so the document has been closed. "
                                             "Open the saved file to go on editing."));
        return false;
    }
}
