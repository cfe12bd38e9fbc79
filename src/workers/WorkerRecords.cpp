/*
 * Builds the root record that heads an open, picks out the image notes that concern an extraction,
 * and registers the record types so that queued signals can carry them between threads.
 */
#include "workers/WorkerRecords.h"

#include <QSet>
#include <QStringList>

#include "iso/ImageNotes.h"

CreatedItemRecord CreatedItemRecord::root()
{
    CreatedItemRecord record;
    record.name = QStringLiteral("ROOT");
    record.type = QStringLiteral("folder");
    record.path = QStringLiteral("///");
    record.is_dir = true;
    record.is_root = true;
    return record;
}

QList<ImageNote> ExtractInfo::left_out_of(const QList<ImageNote>& notes, const QList<ExtractItemInfo>& items,
                                          bool whole_image)
{
    QSet<QString> folders;
    if (whole_image) folders.insert(QStringLiteral("/"));
    // Added entries are passed over: their path is a local one, which could equal the path of an
    // image folder by chance.
    for (const ExtractItemInfo& item : items)
        if (!item.is_added && item.type == QLatin1String("folder")) folders.insert(item.path);
    return image_notes::within(notes, folders);
}

void register_worker_meta_types()
{
    // The static's initializer runs once, even when threads make the first call together.
    static const bool registered = [] {
        qRegisterMetaType<CreatedItemRecord>();
        qRegisterMetaType<AddItemInfo>();
        qRegisterMetaType<AddInfo>();
        qRegisterMetaType<AddedItemRecord>();
        qRegisterMetaType<ExtractItemInfo>();
        qRegisterMetaType<ExtractInfo>();
        qRegisterMetaType<SaveInfo>();
        return true;
    }();
    (void)registered;
}
