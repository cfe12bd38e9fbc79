// Save trees as the save command builds them from the document.
#pragma once

#include <QList>
#include <QString>

#include "iso/Records.h"

// A node of the save tree; iso_path is made from the parent's by the helpers.
TreeNodeRecord save_node(const QString& type, const QString& name, const QString& path, const QString& source,
                         QList<TreeNodeRecord> children = {});

// The root node holding `children`, with every iso_path filled in.
TreeNodeRecord save_root(QList<TreeNodeRecord> children);

// The entries of an opened image (origin "original").
QList<TreeNodeRecord> original_nodes(const QList<ListingRecord>& entries);

// A local folder and everything below it, as added from disk (origin "added").
TreeNodeRecord added_folder(const QString& local_folder);
