// The create-folder and delete commands: edits of the tree alone.
#include "commands/ActionHandler.h"

#include "app/Logger.h"
#include "commands/CommandSupport.h"
#include "commands/ItemFactory.h"
#include "commands/NameRules.h"
#include "iso/EntryNames.h"
#include "ui/Dialogs.h"
#include "ui/DocumentItems.h"
#include "ui/ExtViews.h"
#include "ui/ItemRoles.h"

#include <QMainWindow>
#include <QStandardItemModel>

namespace {

// The ITEM_KIND_ROLE text of folder items, compared when a deletion has to decide what the list
// shows next.
const QString kFolderKind = QStringLiteral("folder");
// The longest name a local folder can have: a longer one could be saved, but
// its copy could not be made on disk to save the image again.
constexpr qsizetype kMaxFolderNameBytes = 255;

// Why the name cannot be a folder's, or an empty text when it can.
QString folder_name_problem(const QString& name)
{
    // A slash separates the parts of an item's path, so one inside a name would make the path read
    // as a deeper level. This test comes first to give such names their own message.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return QStringLiteral(
            "Folder name cannot contain following characters:\n\n- Forward slash (/)\n- Backslash (\\)\n\n"
            "Please enter a valid folder name.");
    if (name_rules::is_blank(name) || !is_acceptable_entry_name(name))
        return QStringLiteral(
            "Folder name cannot be blank, \".\" or \"..\", nor contain NUL characters.\n\n"
            "Please enter a valid folder name.");
    // The limit counts UTF-8 bytes, not characters: 255 ASCII letters pass, but 86 characters of
    // three bytes each make 258 bytes and are refused.
    if (name.toUtf8().size() > kMaxFolderNameBytes)
        return QStringLiteral("Folder name cannot be longer than 255 bytes in UTF-8.\n\nPlease enter a shorter folder name.");
    return {};
}

}  // namespace

// ---------------------------------------------------------- create folder --

void EventsHandler::toolbar_createfolder_click()
{
    // Adds an empty folder under the current target and refreshes the views. Every check on the
    // name comes before the tree is touched, so a refused name leaves the document unchanged.
    if (refuse_while_busy("Create Folder") || !has_document()) return;
    QStandardItem* target = nullptr;
    // Declared outside the try block so that the catch block can tell whether the tree had already
    // been changed when the failure came.
    bool appended = false;
    try {
        target = target_folder();
        if (!target) {
            Dialogs::warning(main_window_, QStringLiteral("Warning"), QStringLiteral("Please select a target folder"));
            return;
        }
        const std::optional<QString> answer = Dialogs::instance().text(
            main_window_, QStringLiteral("Create New Folder"), QStringLiteral("Enter folder name:"),
            QStringLiteral("NewFolder"));
        // Cancelling and confirming an empty field both end quietly. A name of blanks only goes on
        // to folder_name_problem and gets a warning.
        if (!answer || answer->isEmpty()) return;
        const QString name = *answer;

        if (const QString problem = folder_name_problem(name); !problem.isEmpty()) {
            Dialogs::warning(main_window_, QStringLiteral("Invalid Folder Name"), problem);
            return;
        }
        if (_check_name_exists(target, name)) {
            Dialogs::warning(main_window_, QStringLiteral("Duplicate Name"),
                             QStringLiteral("An item named '") + name +
                                 QStringLiteral("' already exists in this location.\n\nPlease choose a different name."));
            return;
        }

        // The root's own path is not used as a prefix. A folder "new" becomes "/new" under the
        // root, and "/docs/new" under a folder whose path is "/docs".
        const QString target_path = target->data(ITEM_PATH_ROLE).toString();
        const QString path = target_path == ROOT_ITEM_PATH ? QLatin1Char('/') + name
                                                           : target_path + QLatin1Char('/') + name;
        // release() hands the item over to the tree, which owns it from here on.
        target->appendRow(ItemFactory(tree()).created_folder(name, path).release());
        // Set directly after the insertion, so that a failure in the view updates below still
        // counts as a change.
        appended = true;

        const QModelIndex index = tree().model->indexFromItem(target);
        tree().expand(index);
        if (index.isValid()) list().update_list_view_from_tree(index);
        set_changes_state(true);
        command_logger().info(QStringLiteral("Create folder successfully: ") + entry_names::printable(path));
    } catch (...) {
        // The folder is already in the tree although a later step failed, so the document must be
        // marked as changed or the edit could be lost without a question.
        if (appended) set_changes_state(true);
        const QString message = QStringLiteral("Create folder failed: ") + handled_error_text();
        command_logger().error(message);
        Dialogs::critical(main_window_, QStringLiteral("Error"), message);
    }
}

// ----------------------------------------------------------------- delete --

void EventsHandler::toolbar_delete_click()
{
    // Deletes the list's selection if there is one, and otherwise the first item selected in the
    // tree. Both helpers report through removed, which lets the catch block mark the document as
    // changed even when they throw halfway.
    if (refuse_while_busy("Delete") || !has_document()) return;
    bool removed = false;
    try {
        if (!list().selectedIndexes().isEmpty()) {
            delete_list_selection(removed);
            return;
        }
        const QModelIndexList tree_selection = tree().selectedIndexes();
        if (tree_selection.isEmpty()) {
            Dialogs::information(main_window_, QStringLiteral("Notice"), QStringLiteral("Please select items to delete"));
            return;
        }
        delete_tree_item(tree().model->itemFromIndex(tree_selection.first()), removed);
    } catch (...) {
        if (removed) set_changes_state(true);
        const QString error = handled_error_text();
        command_logger().error(QStringLiteral("Delete failed: ") + error);
        Dialogs::critical(main_window_, QStringLiteral("Error"), QStringLiteral("Delete operation failed: ") + error);
    }
}

// Removes all chosen items after a single question. The caller's flag is set as soon as the first
// row is gone.
void EventsHandler::delete_list_selection(bool& removed)
{
    // Each selected entry stands for the one document item it was copied
    // from: exactly those go, wherever other items of the same name are.
    const QList<QPersistentModelIndex> chosen = list().selected_tree_items();
    if (chosen.isEmpty()) {
        // The entries' items have left the document: the list was stale.
        list().refresh();
        // The refreshed list has no selection to act on, so the buttons are updated for an empty
        // one.
        update_button_states({});
        return;
    }
    const QMessageBox::StandardButton answer = Dialogs::instance().question(
        main_window_, Dialogs::Kind::Question, QStringLiteral("Confirm Delete"),
        QStringLiteral("Are you sure you want to delete the selected items?\n\n"
                       "This operation will remove the selected items from the ISO image.\n"
                       "Warning: This action cannot be undone."),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) return;

    // Persistent indexes follow the rows as they shift. With rows 1 and 2 of one folder chosen,
    // removing row 1 moves the other item up, and its index then says row 1, which is the right
    // row to remove next.
    for (const QPersistentModelIndex& item : chosen) {
        // An item that went with an ancestor removed before it is no longer
        // valid; the root has no parent and stays.
        if (!item.isValid() || !item.parent().isValid()) continue;
        tree().model->removeRow(item.row(), item.parent());
        // Set inside the loop, so a failure at a later item does not hide the removals already
        // made.
        removed = true;
    }
    list().refresh();
    update_button_states({});
    if (removed) set_changes_state(true);
}

// Deletes one tree item with everything beneath it, then moves the selection to a neighbour so
// that the views keep a current place.
void EventsHandler::delete_tree_item(QStandardItem* item, bool& removed)
{
    // The root stands for the document itself and cannot be deleted; closing the document is a
    // separate command.
    if (!item || item == root_item()) return;
    const QMessageBox::StandardButton answer = Dialogs::instance().question(
        main_window_, Dialogs::Kind::Question, QStringLiteral("Confirm Delete"),
        QStringLiteral("Are you sure you want to delete '") + item->text() +
            QStringLiteral("'?\n\nThis will permanently delete the folder and all its contents.\n"
                           "Warning: This action cannot be undone."),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) return;

    QStandardItem* parent = item->parent();
    // Qt gives a null parent for a top-level item, and the removal below needs a parent to work
    // on.
    if (!parent) return;
    const int row = item->row();
    // Chosen before the removal, while the row numbers still hold. Of rows 0 to 2, deleting row 1
    // leads to the item at row 2, deleting row 2 leads to row 1, and deleting an only child leads
    // to the parent.
    QStandardItem* shown_next = row + 1 < parent->rowCount() ? parent->child(row + 1, 0)
                                : row > 0                   ? parent->child(row - 1, 0)
                                                            : parent;
    // This destroys the item and its children, so item must not be used after this line. The
    // pointer to shown_next stays good, because it is a sibling or the parent.
    parent->removeRow(row);
    removed = true;

    const QModelIndex next_index = tree().model->indexFromItem(shown_next);
    tree().setCurrentIndex(next_index);
    // A folder's contents can be listed, but a file has none, so the list is emptied when the
    // neighbour is a file.
    if (shown_next->data(ITEM_KIND_ROLE).toString() == kFolderKind)
        list().update_list_view_from_tree(next_index);
    else
        list().model->clear();
    set_changes_state(true);
}
