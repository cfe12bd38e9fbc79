// One background add as the GUI thread sees it: where its entries go and the
// entries that wait for their folder. Only the command handler's add files
// use it.
#pragma once

#include "commands/ActionHandler.h"
#include "commands/ItemFactory.h"

#include <QHash>
#include <QSet>
#include <QStandardItem>

#include <vector>

// An entry of the background add whose folder is not in the tree yet.
struct EventsHandler::PendingEntry {
    std::unique_ptr<QStandardItem> item;
    QString parent_path;  // the key of the folder it waits for
};

struct EventsHandler::AddRun {
    AddRun(QStandardItem* target_folder, const QString& target_key, const ExtTreeView& tree)
        : factory(tree), target(target_folder), folders{{target_key, target_folder}}
    {
    }

    ItemFactory factory;
    QStandardItem* const target;  // the folder the user chose
    // The folders entries of this run can go into, by key: the target folder
    // and every folder the run placed. Nothing can remove them while the run
    // lasts: the progress window holds the user off until the worker ends.
    QHash<QString, QStandardItem*> folders;
    QSet<QString> placed_keys;
    std::vector<PendingEntry> pending;
    int placed = 0;
};
