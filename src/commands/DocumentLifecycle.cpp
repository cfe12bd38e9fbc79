// How a document comes and goes: a new tree, with the image handler it was
// read from, replaces the previous document in one step; closing puts the
// window back into the state it has at start-up.
#include "commands/ActionHandler.h"

#include "app/Logger.h"
#include "commands/CommandSupport.h"
#include "commands/PathRules.h"
#include "iso/ISOHandler.h"
#include "ui/DocumentItems.h"
#include "ui/ExtViews.h"
#include "ui/MainWindow.h"

#include <QAbstractButton>
#include <QStandardItemModel>

std::unique_ptr<QStandardItem> EventsHandler::make_root_item() const
{
    return std::unique_ptr<QStandardItem>(::make_root_item());
}

void EventsHandler::install_document(std::unique_ptr<QStandardItem> root, std::shared_ptr<ISOHandler> handler,
                                     const std::optional<QString>& iso_path)
{
    drop_pending_items("another document was made");
    tree().model->clear();
    list().model->clear();
    iso_handler_ = std::move(handler);
    current_iso_path_ = iso_path;

    QStandardItem* const root_in_model = root.release();
    tree().root_item = root_in_model;
    tree().model->appendRow(root_in_model);
    _set_root_tip();
    show_root(root_in_model);

    _update_statusbar(iso_file_name());
    set_changes_state(false);
    ui().closeButton->setEnabled(true);
    ui().settingsButton->setEnabled(true);
}

void EventsHandler::show_root(QStandardItem* root)
{
    const QModelIndex index = tree().model->indexFromItem(root);
    tree().expand(index);
    tree().setCurrentIndex(index);
    tree().setFocus();
    list().update_list_view_from_tree(index);
}

void EventsHandler::remove_document(std::shared_ptr<ISOHandler> fresh_handler)
{
    drop_pending_items("the document was closed");
    tree().model->clear();
    list().model->clear();
    tree().root_item = nullptr;
    current_iso_path_.reset();
    set_changes_state(false);
    _clear_statusbar();
    set_document_buttons_enabled(false);
    iso_handler_ = std::move(fresh_handler);
}
