// The add-files and add-folder commands: local files and folders become
// entries of the document, directly on the GUI thread for a small addition,
// through the add worker for a large one.
#include "commands/ActionHandler.h"

#include "app/Logger.h"
#include "app/Predefined.h"
#include "commands/AddRun.h"
#include "commands/CommandSupport.h"
#include "commands/EntryCount.h"
#include "commands/PathRules.h"
#include "commands/AddStream.h"
#include "iso/ChosenLocalPath.h"
#include "iso/EntryNames.h"
#include "iso/LocalWalk.h"
#include "iso/PathText.h"
#include "ui/Dialogs.h"
#include "ui/DocumentItems.h"
#include "ui/ExtViews.h"
#include "ui/ItemRoles.h"
#include "workers/AddWorker.h"
#include "workers/ProgressWindow.h"

#include <QMainWindow>
#include <QSet>
#include <QStandardItemModel>
#include <QThread>

namespace {

// A chosen path as the dialogs give it, without a trailing separator, found
// on the disk also when its name is not valid UTF-8.
QString chosen_path(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    return found_chosen_path(path);
}

// The key under which the background add knows a folder: its target path
// when an earlier background add placed it, else its path.
QString add_key_of(const QStandardItem* folder)
{
    const QString target_path = folder->data(ITEM_TARGET_PATH_ROLE).toString();
    return target_path.isEmpty() ? folder->data(ITEM_PATH_ROLE).toString() : target_path;
}

// What a cancelled background add tells: how many of its entries are in
// the tree.
QString cancelled_add_text(int placed, int total)
{
    QString text = QStringLiteral("Add operation cancelled: %1 of %2 %3 added")
                       .arg(placed)
                       .arg(total)
                       .arg(placed == 1 ? QStringLiteral("entry was") : QStringLiteral("entries were"));
    if (const int others = total - placed; others > 0)
        text += QStringLiteral("; the other %1 %2 not")
                    .arg(others)
                    .arg(others == 1 ? QStringLiteral("was") : QStringLiteral("were"));
    return text + QLatin1Char('.');
}

}  // namespace

// The folder that receives new entries: the tree's selected folder, the
// folder holding a selected file, or the root item.
QStandardItem* EventsHandler::target_folder() const
{
    const QModelIndexList selected = tree().selectedIndexes();
    if (selected.isEmpty()) return root_item();
    QStandardItem* item = tree().model->itemFromIndex(selected.first());
    if (!item) return root_item();
    if (item->data(ITEM_KIND_ROLE).toString() == QLatin1String("file"))
        return item->parent() ? item->parent() : root_item();
    return item;
}

bool EventsHandler::check_chosen_names(const QStandardItem* target, const QStringList& paths)
{
    QSet<QString> chosen;
    for (const QString& path : paths) {
        const QString name = path_text::readable_local(path_rules::last_component(path));
        if (!is_acceptable_entry_name(name)) {
            Dialogs::warning(main_window_, INVALID_NAME_TITLE, invalid_name_text(name));
            return false;
        }
        const QString key = entry_name_key(name);
        if (_check_name_exists(target, name) || chosen.contains(key)) {
            Dialogs::warning(main_window_, QStringLiteral("Warning"),
                             QStringLiteral("A file or directory with the name '") + name +
                                 QStringLiteral("' already exists"));
            return false;
        }
        chosen.insert(key);
    }
    return true;
}

void EventsHandler::toolbar_addfile_click()
{
    if (refuse_while_busy("Add Files") || !has_document()) return;
    try {
        QStandardItem* target = target_folder();
        if (!target) {
            Dialogs::warning(main_window_, QStringLiteral("No Target Selected"), no_target_text());
            return;
        }
        QStringList paths = Dialogs::instance().open_file_names(main_window_, QStringLiteral("Select Files"),
                                                                QString(), QStringLiteral("All Files (*)"));
        if (paths.isEmpty()) return;
        for (QString& path : paths) path = chosen_path(path);
        if (!check_chosen_names(target, paths)) return;

        const LocalWalk walk = walk_local_paths(paths);
        add_walked(target, walk, entry_count::for_files(walk), QStringLiteral("Failed to add files: "));
    } catch (...) {
        const QString message = QStringLiteral("Failed to add files: ") + handled_error_text();
        command_logger().error(message);
        Dialogs::critical(main_window_, QStringLiteral("Error"), message);
    }
}

void EventsHandler::toolbar_addfolder_click()
{
    if (refuse_while_busy("Add Folder") || !has_document()) return;
    try {
        QStandardItem* target = target_folder();
        if (!target) {
            Dialogs::warning(main_window_, QStringLiteral("No Target Selected"), no_target_text());
            return;
        }
        const QString chosen =
            Dialogs::instance().existing_directory(main_window_, QStringLiteral("Select Folder"), QString());
        if (chosen.isEmpty()) return;
        const QString folder = chosen_path(chosen);
        if (!check_chosen_names(target, {folder})) return;

        const LocalWalk walk = walk_local_paths({folder});
        add_walked(target, walk, entry_count::for_folder(walk), QStringLiteral("Failed to add folders: "));
    } catch (...) {
        const QString message = QStringLiteral("Failed to add folders: ") + handled_error_text();
        command_logger().error(message);
        Dialogs::critical(main_window_, QStringLiteral("Error"), message);
    }
}

void EventsHandler::add_walked(QStandardItem* target, const LocalWalk& walk, qsizetype count,
                               const QString& failure_prefix)
{
    if (count > Predefined::BATCH_ADD_THRESHOLD)
        _handle_batch_add(target, walk);
    else if (!walk.entries.isEmpty())
        add_directly(target, walk, failure_prefix);
    warn_about_skipped_entries(main_window_, walk.skipped, command_logger());
}

void EventsHandler::add_directly(QStandardItem* target, const LocalWalk& walk, const QString& failure_prefix)
{
    const int rows_before = target->rowCount();
    try {
        tree().add_walked(target, walk);
        show_added(target);
    } catch (...) {
        // What was added before the failure stays, and is a change.
        if (target->rowCount() != rows_before) set_changes_state(true);
        const QString message = failure_prefix + handled_error_text();
        command_logger().error(message);
        Dialogs::critical(main_window_, QStringLiteral("Error"), message);
    }
}

void EventsHandler::show_added(QStandardItem* target)
{
    const QModelIndex index = tree().model->indexFromItem(target);
    tree().expand(index);
    list().update_list_view_from_tree(index);
    set_changes_state(true);
}

// ------------------------------------------------------- background add --

AddInfo EventsHandler::_prepare_add_info(const QStandardItem* target_item, const LocalWalk& walk) const
{
    const QString parent_key = add_key_of(target_item);
    command_logger().debug(QStringLiteral("Starting collection with parent_path: ") +
                           entry_names::printable(parent_key));

    AddInfo info;
    QStringList keys;  // by index of the walk's entries
    keys.reserve(walk.entries.size());
    for (const WalkedEntry& entry : walk.entries) {
        const QString parent = entry.parent < 0 ? parent_key : keys.at(entry.parent);
        const QString target = path_rules::child_key(parent, entry.name);
        command_logger().debug(QStringLiteral("Preparing item: source=") +
                               entry_names::printable(path_text::readable_local(entry.source_path)) +
                               QStringLiteral(", target=") + entry_names::printable(target) +
                               QStringLiteral(", parent=") + entry_names::printable(parent));
        info.items.append(AddItemInfo{entry.source_path, target, entry.is_dir, parent});
        keys.append(target);
        if (entry.is_dir) ++info.total_dirs;
        else ++info.total_files;
    }
    info.total_items = int(info.items.size());
    return info;
}

void EventsHandler::_handle_batch_add(QStandardItem* target_item, const LocalWalk& walk)
{
    try {
        const AddInfo add_info = _prepare_add_info(target_item, walk);
        add_run_ = std::make_unique<AddRun>(target_item, add_key_of(target_item), tree());

        auto* thread = new QThread();
        auto* worker = new AddWorker(add_info);
        worker->moveToThread(thread);
        ProgressWindow window(QStringLiteral("Adding Items"), main_window_);
        window.hold_until_finished(thread);  // it outlives the worker's thread: the stream below relies on it
        // And it stays until the stream has placed every entry the worker
        // handed over, also after a Cancel, which keeps its reject.
        window.hold_open();

        // The entries, their progress and the end of the run reach the GUI
        // thread as one stream, taken in slices (see AddStream).
        const auto stream = AddStream::create(
            &window, add_info.total_items,
            {.place = [this](const AddedItemRecord& record) { _create_and_add_item(record); },
             .show = [&window](const ProgressReport& report) { emit window.progress_updated(report.percent, report.text); },
             .completed = [&window] { window.accept(); },
             // A run that ended without completing (it failed as a whole or
             // was stopped) leaves nothing to wait for; after a completion
             // the accept stands.
             .ended =
                 [&window] {
                     window.reject();
                     window.release_hold();
                 }});
        QObject::connect(thread, &QThread::started, worker, &AddWorker::add_items);
        QObject::connect(
            worker, &AddWorker::progress_updated, worker,
            [stream](double percent, const QString& text) { stream->report(percent, text); }, Qt::DirectConnection);
        QObject::connect(
            worker, &AddWorker::item_added, worker, [stream](const AddedItemRecord& record) { stream->entry(record); },
            Qt::DirectConnection);
        QObject::connect(worker, &AddWorker::add_completed, worker, [stream] { stream->completed(); },
                         Qt::DirectConnection);
        QObject::connect(worker, &AddWorker::add_error, &window, [this](const QString& text) {
            Dialogs::warning(main_window_, QStringLiteral("Warning"), text);
        });
        QObject::connect(&window, &ProgressWindow::operation_cancelled, worker, &AddWorker::cancel,
                         Qt::DirectConnection);
        bool cancelled = false;
        QObject::connect(&window, &ProgressWindow::operation_cancelled, &window, [&cancelled] { cancelled = true; });
        QObject::connect(worker, &AddWorker::add_completed, thread, &QThread::quit);
        QObject::connect(worker, &AddWorker::add_error, thread, &QThread::quit);
        QObject::connect(&window, &ProgressWindow::operation_cancelled, thread, &QThread::quit);
        QObject::connect(thread, &QThread::finished, thread, [stream] { stream->run_ended(); }, Qt::DirectConnection);
        // Stopped from outside (the main window closes, and the document
        // with it): the worker stops and nothing more is placed.
        track_operation(thread, worker,
                        [worker = QPointer<AddWorker>(worker), stream, window = QPointer<ProgressWindow>(&window)] {
                            if (worker) worker->cancel();
                            stream->discard();
                            if (window) {
                                window->reject();
                                window->release_hold();
                            }
                        });

        thread->start();
        window.start();
        const int result = window.exec();

        // The worker's thread has ended and every entry it handed over is
        // placed, also after a Cancel: they are shown as after a completed
        // add, and a Cancel says how many they are.
        const int placed = finish_add_run();
        if (stream->discarded()) return;  // the document goes away
        if (result == QDialog::Accepted || placed > 0) show_added(target_item);
        if (result != QDialog::Accepted && cancelled && placed > 0)
            Dialogs::information(main_window_, QStringLiteral("Notice"),
                                 cancelled_add_text(placed, add_info.total_items));
    } catch (...) {
        if (add_run_ && finish_add_run() > 0) set_changes_state(true);
        const QString error = handled_error_text();
        command_logger().error(QStringLiteral("Batch add operation failed: ") + error);
        Dialogs::critical(main_window_, QStringLiteral("Error"), QStringLiteral("Add operation failed: ") + error);
    }
}
