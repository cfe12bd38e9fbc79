// Where each entry of an extraction goes below its target folder: the path,
// and the folder and name it is made of, worked out once per entry (the
// files of one folder share their folder's part).
#pragma once

#include <QList>
#include <QString>

#include <vector>

#include "workers/WorkerRecords.h"

class ExtractDestinations {
public:
    struct Destination {
        QString path;
        QString folder;
        QString name;
    };

    // `items` must outlive this.
    ExtractDestinations(const QList<ExtractItemInfo>& items, QString target_dir);

    // The destination of the entry at `index`. Throws when a name of the
    // entry would lead out of the target.
    const Destination& at(int index);
    // The destination of the entry at `index` as at() worked it out before:
    // only read, so any thread may ask while at() works out others.
    const Destination& known(int index) const { return destinations_.at(std::size_t(index)); }

    // Where `item` goes below `target_dir`, worked out anew. Throws as at().
    static QString of(const ExtractItemInfo& item, const QString& target_dir);

    // Whether the local path `path` lies below the folder `folder`.
    static bool lies_below(const QString& path, const QString& folder);

private:
    const QList<ExtractItemInfo>& items_;
    const QString target_dir_;
    std::vector<Destination> destinations_;  // by entry index; empty until worked out
    // The file whose destination was worked out whole last, its folder, and
    // its path up to its name.
    const ExtractItemInfo* last_file_ = nullptr;
    QString last_file_folder_;
    QString last_file_prefix_;
};
