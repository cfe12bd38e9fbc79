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
    AddRun(QStandardItem* target, const QString& target_key, const ExtTreeView& tree)
        : factory(tree), folders{{target_key, target}}
    {
    }

    ItemFactory factory;
    // The folders entries of this run can go into, by key: the target folder
    // and every folder the run placed. Nothing can remove them while the run
    // lasts: the progress window holds the user off until the worker ends.
    QHash<QString, QStandardItem*> folders;
    QSet<QString> placed_keys;
    std::vector<PendingEntry> pending;
    int placed = 0;
};
