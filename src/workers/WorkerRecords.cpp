#include "workers/WorkerRecords.h"

#include <QStringList>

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

void register_worker_meta_types()
{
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
