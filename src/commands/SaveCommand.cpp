// The save command: chooses the output file, turns the document into the
// save tree and lets the save worker write a complete new image; the written
// file is then read back into the document.
#include "commands/ActionHandler.h"

#include "app/Logger.h"
#include "commands/CommandSupport.h"
#include "commands/PathRules.h"
#include "commands/ProgressForwarding.h"
#include "iso/ISOHandler.h"
#include "iso/PathText.h"
#include "isolib/output_target.h"
#include "ui/Dialogs.h"
#include "ui/ExtViews.h"
#include "ui/ItemRoles.h"
#include "workers/ProgressWindow.h"
#include "workers/SaveWorker.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QStandardItem>
#include <QThread>

#include <stdexcept>

namespace {

// A failure of one of the output choosers, with its prefix in front.
std::runtime_error prefixed_failure(const char* prefix)
{
    // Call this only inside a catch block: handled_error_text() takes no argument and works on the
    // exception being handled. The prefixes are UTF-8 and toStdString() gives UTF-8 again, so the
    // Chinese text survives the trip through what().
    return std::runtime_error((QString::fromUtf8(prefix) + handled_error_text()).toStdString());
}

// Copies an item and everything below it into records, depth first, so that the save works from a
// snapshot instead of the tree view's items. iso_path is built from the names on the way down,
// while path is copied from the item as it stands.
TreeNodeRecord collect_node(const QStandardItem* item, const QString& parent_path, bool is_root)
{
    TreeNodeRecord node;
    node.name = item->text();
    node.type = item->data(ITEM_KIND_ROLE).toString();
    node.path = item->data(ITEM_PATH_ROLE).toString();
    node.source = item->data(ITEM_ORIGIN_ROLE).toString();
    // The root keeps an empty iso_path, which its children receive as parent_path. A folder "docs"
    // below it becomes "/docs", and "a.txt" in that folder "/docs/a.txt".
    if (!is_root) {
        QString iso_path = parent_path.isEmpty() ? node.name : parent_path + QLatin1Char('/') + node.name;
        iso_path.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (!iso_path.startsWith(QLatin1Char('/'))) iso_path.prepend(QLatin1Char('/'));
        node.iso_path = iso_path;
    }
    if (node.type == QLatin1String("folder")) {
        node.children.reserve(item->rowCount());
        // Only column 0 holds entries; a row without an item there is left out.
        for (int row = 0; row < item->rowCount(); ++row)
            if (const QStandardItem* child = item->child(row, 0))
                node.children.append(collect_node(child, node.iso_path, false));
    }
    return node;
}

QJsonObject tree_json(const TreeNodeRecord& node)
{
    QJsonArray children;
    for (const TreeNodeRecord& child : node.children) children.append(tree_json(child));
    // An empty origin is logged as null, which sets it apart from a real text.
    return {{QStringLiteral("name"), node.name},
            {QStringLiteral("type"), node.type},
            {QStringLiteral("path"), node.path},
            {QStringLiteral("source"), node.source.isEmpty() ? QJsonValue() : QJsonValue(node.source)},
            {QStringLiteral("iso_path"), node.iso_path},
            {QStringLiteral("children"), children}};
}

// The save tree as one line of JSON, for the debug log.
QString tree_text(const TreeNodeRecord& tree)
{
    return QString::fromUtf8(QJsonDocument(tree_json(tree)).toJson(QJsonDocument::Compact));
}

}  // namespace

TreeNodeRecord EventsHandler::_collect_tree_data() const
{
    // Throwing here, before any thread exists, lets _save_iso report the failure like any other
    // error of its preparation.
    const QStandardItem* root = root_item();
    if (!root) throw std::runtime_error("No ISO image is open: there is nothing to save");
    return collect_node(root, QString(), true);
}

bool EventsHandler::toolbar_save_click()
{
    if (refuse_while_busy("Save") || !has_document()) return false;
    try {
        // A document without a file has nothing to overwrite, so it goes straight to choosing an
        // output file.
        if (!current_iso_path_ || current_iso_path_->isEmpty()) return _save_new_iso();

        const int choice = Dialogs::instance().choose(
            main_window_, Dialogs::Kind::Question, QStringLiteral("Save Options"),
            QStringLiteral("The ISO image has been modified. Please choose how to save:\n\n"
                           "- Save: Overwrite the original ISO file\n- Save As: Create a new ISO file\n"
                           "- Cancel: Return to editing\n\nNote: Saving large files may take several minutes."),
            {{QStringLiteral("Save"), QMessageBox::YesRole},
             {QStringLiteral("Save As..."), QMessageBox::NoRole},
             {QStringLiteral("Cancel"), QMessageBox::RejectRole}},
            1);
        // The numbers follow the order of the buttons listed above, so both must change together.
        // Whatever is neither 0 nor 1, Cancel included, saves nothing.
        if (choice == 0) return _save_modified_iso(*current_iso_path_);
        if (choice == 1) return _save_as_new_iso();
        return false;
    } catch (...) {
        const QString message = QStringLiteral("保存ISO文件失败: ") + handled_error_text();
        command_logger().error(message);
        _show_error(QStringLiteral("Save"), message);
        return false;
    }
}

std::optional<QString> EventsHandler::ask_output_file(const QString& caption)
{
    const QString chosen = Dialogs::instance().save_file_name_unconfirmed(
        main_window_, caption, QString(), QStringLiteral("ISO files (*.iso);;All files (*)"));
    // An empty optional tells the callers that no file was settled on; they return false without
    // an error message.
    if (chosen.isEmpty()) return std::nullopt;
    // The suffix comes first, so that the question below is about the file
    // that will really be written.
    const QString path = path_rules::with_iso_suffix(chosen);
    // Only a regular file is ever replaced, and a link only followed where
    // it is safe to: anything else is refused before the save starts.
    const isolib::OutputTarget target = isolib::resolve_output_target(path_text::local_bytes(path));
    // A refusal is the text to show the user; an empty one means the target can be used.
    if (!target.refusal.empty()) {
        Dialogs::instance().message(main_window_, Dialogs::Kind::Warning, caption,
                                    QString::fromUtf8(target.refusal));
        return std::nullopt;
    }
    if (target.exists) {
        const QMessageBox::StandardButton answer = Dialogs::instance().question(
            main_window_, Dialogs::Kind::Warning, caption,
            QStringLiteral("The file '") + path_rules::last_component(path) +
                QStringLiteral("' already exists.\nDo you want to replace it?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        // Anything but Yes gives up the whole save; the file chooser is not shown again.
        if (answer != QMessageBox::Yes) return std::nullopt;
    }
    return path;
}

bool EventsHandler::_save_new_iso()
{
    try {
        const std::optional<QString> path = ask_output_file(QStringLiteral("Save ISO Image"));
        // _save_iso runs only when a path was settled on; otherwise the result is false.
        return path && _save_iso(*path);
    } catch (...) {
        throw prefixed_failure("保存新ISO文件失败: ");
    }
}

bool EventsHandler::_save_as_new_iso()
{
    try {
        const std::optional<QString> path = ask_output_file(QStringLiteral("Save ISO Image As"));
        return path && _save_iso(*path);
    } catch (...) {
        throw prefixed_failure("另存为新文件失败: ");
    }
}

bool EventsHandler::_save_modified_iso(const QString& target_path)
{
    // No chooser and no question about replacing: the user has already picked "Save" for this file
    // in toolbar_save_click.
    try {
        return _save_iso(target_path);
    } catch (...) {
        throw prefixed_failure("保存修改后的ISO文件失败: ");
    }
}

// Runs one save from start to end and returns only when the window has closed. The document is
// copied into a SaveInfo, the worker writes on its own thread, and its signals come back to this
// thread while exec() runs. The result is true once the image was written, even when reading it
// back failed; false after a cancel or an error the worker reported. Exceptions are shown and
// passed on to the caller.
bool EventsHandler::_save_iso(const QString& save_path)
{
    try {
        SaveInfo save_info;
        save_info.output_file = save_path;
        save_info.tree_data = _collect_tree_data();
        if (command_logger().debug_enabled())
            command_logger().debug(QStringLiteral("Tree data for saving: ") + tree_text(save_info.tree_data));
        save_info.formats = iso_handler_->iso_formats;
        save_info.has_rr = iso_handler_->has_rr;
        save_info.has_joliet = iso_handler_->has_joliet;
        save_info.has_udf = iso_handler_->has_udf;
        save_info.iso_info = iso_handler_->get_iso_info();
        // Left unset for a document that has no file yet. For a plain "Save" it is the same path
        // as output_file.
        if (current_iso_path_ && !current_iso_path_->isEmpty()) save_info.original_iso = *current_iso_path_;

        // Counted before save_info is moved into the worker below. The number is what the reading
        // back starts from as its expected total.
        const int entries = SaveWorker::_count_items(save_info.tree_data);
        auto* thread = new QThread();
        auto* worker = new SaveWorker(iso_handler_, std::move(save_info));
        worker->moveToThread(thread);
        ProgressWindow window(QStringLiteral("Saving ISO"), main_window_);
        // The relay holds a bare pointer to the window, and the handlers below refer to locals of
        // this function, so neither may go away while the worker's thread can still emit.
        window.hold_until_finished(thread);

        // These are written by handlers that run on the window's thread, the same one that reads
        // them after exec(), so they need no lock.
        bool completed = false;
        bool reopened = false;
        QString skipped_files;
        QObject::connect(thread, &QThread::started, worker, &SaveWorker::save);
        const std::shared_ptr<ProgressRelay> progress =
            forward_progress(worker, &SaveWorker::progress_updated, &window);
        // The flag is kept apart from the dialog's result, because a Cancel may have rejected the
        // window before this signal is delivered.
        QObject::connect(worker, &SaveWorker::save_completed, &window, [&window, &completed] {
            completed = true;
            window.accept();
        });
        QObject::connect(worker, &SaveWorker::save_error, &window, [this](const QString& text) {
            Dialogs::critical(main_window_, QStringLiteral("Error"), QStringLiteral("Failed to save ISO: ") + text);
        });
        QObject::connect(worker, &SaveWorker::save_error, &window, &QDialog::reject);
        QObject::connect(worker, &SaveWorker::save_warning, &window,
                         [&skipped_files](const QString& text) { skipped_files = text; });
        QObject::connect(worker, &SaveWorker::reopen_iso, &window,
                         [this, &reopened, progress, entries](const QString& path) {
                             // show_now, not report: this handler keeps the window's thread busy,
                             // so a queued report would appear only after the reading back was
                             // over.
                             ReadBackProgress read_back([&progress](double percent, const QString& text) {
                                 progress->show_now(percent, text);
                             }, entries);
                             reopened = _reopen_saved_iso(path, &read_back);
                         });
        // Direct, because the worker's thread is busy in save() and would take a queued call only
        // afterwards. cancel() therefore runs on the window's thread while the save is under way.
        QObject::connect(&window, &ProgressWindow::operation_cancelled, worker, &SaveWorker::cancel,
                         Qt::DirectConnection);
        // The thread's event loop goes on after save() returns, so completion, error and cancel
        // each need a quit to end it.
        QObject::connect(worker, &SaveWorker::save_completed, thread, &QThread::quit);
        QObject::connect(worker, &SaveWorker::save_error, thread, &QThread::quit);
        QObject::connect(&window, &ProgressWindow::operation_cancelled, thread, &QThread::quit);
        // The QPointer turns null when the worker is deleted, so a late call of this does nothing.
        track_operation(thread, worker, [worker = QPointer<SaveWorker>(worker)] {
            if (worker) worker->cancel();
        });

        thread->start();
        window.start();
        const int result = window.exec();
        // The worker's thread has ended; what it reported after a Cancel
        // closed the window is delivered still. A Cancel that came after the
        // new image had replaced the output file is too late: the save is
        // complete all the same.
        QCoreApplication::sendPostedEvents(&window, QEvent::MetaCall);
        // A rejected window with completed set goes on as a success. Without it the save was
        // cancelled or failed, and a failure has already been shown by the save_error handler.
        if (result != QDialog::Accepted && !completed) return false;

        // The image was written. When it could not be read back the user has
        // been told, and there is no "Success" to report.
        if (!reopened) return true;
        // Reached only when the document was replaced by the one read back, so what is open now
        // matches the file on disk.
        has_changes_ = false;
        _update_statusbar(path_rules::last_component(save_path));
        QString text = QStringLiteral("ISO image has been saved successfully.\n\nLocation: ") + save_path +
                       QStringLiteral("\n\nNote: You can continue editing the ISO image.");
        // Skipped files do not make the save fail, but they are listed and turn the message into a
        // warning.
        if (!skipped_files.isEmpty()) text += QStringLiteral("\n\n") + skipped_files;
        Dialogs::instance().message(main_window_,
                                    skipped_files.isEmpty() ? Dialogs::Kind::Information : Dialogs::Kind::Warning,
                                    QStringLiteral("Success"), text);
        return true;
    } catch (...) {
        const QString error = handled_error_text();
        command_logger().error(QStringLiteral("Save ISO file failed: ") + error);
        // Nothing has been written yet: the worker reports its own failures,
        // with the advice that fits them.
        _show_error(QStringLiteral("Save"), QStringLiteral("Failed to save ISO file:\n\n") + error);
        // Passed on so that the calling saver adds its prefix and toolbar_save_click turns the
        // failure into false.
        throw;
    }
}
