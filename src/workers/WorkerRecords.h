// The records that travel between the commands, the image handler and the
// background workers, across threads through queued signals. Plain values:
// none of them refers to an item of the document model.
#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <memory>
#include <optional>

#include "iso/Records.h"
#include "iso/Utils.h"

class ISOHandler;
class QStandardItem;

// One entry streamed by the open worker, parents before their children. The
// first record of every open is the root record (name "ROOT", is_root true).
struct CreatedItemRecord {
    QString name;
    QString type;         // "folder" or "file"
    QString path;         // absolute image path ("///" for the root)
    QString parent_path;  // "///" for entries of the root
    bool is_dir = false;
    bool is_root = false;

    static CreatedItemRecord root();
};

// One local entry to add in the background.
struct AddItemInfo {
    QString source_path;  // local path
    QString target_path;  // absolute image path the entry will have
    bool is_dir = false;
    QString parent_path;  // image path of the receiving folder, "///" for the root
};

// One whole background add.
struct AddInfo {
    QList<AddItemInfo> items;  // each folder before its contents
    int total_items = 0;       // number of entries in items
    int total_files = 0;
    int total_dirs = 0;
};

// One entry as the add worker hands it to the GUI thread, in ascending depth
// of its target path.
struct AddedItemRecord {
    QString name;  // last component of source_path
    QString type;  // "folder" or "file"
    QString source_path;
    QString target_path;
    QString parent_path;
    bool is_dir = false;
};

// What the background open is given.
struct OpenInfo {
    QString iso_path;
    std::shared_ptr<ISOHandler> iso_handler;
};

// One entry to extract, read from an item of the document's tree.
struct ExtractItemInfo {
    QString name;           // the item's text
    QString type;           // "folder" or "file"
    QString path;           // image path, or local path of an added entry
    QString relative_path;  // names below the base item down to this one, "/"-joined
    QString base_path;      // path role of the base item; empty without one
    bool is_added = false;  // origin "added"
    bool is_created = false;  // added, and nothing exists at `path` on disk

    // Reads the item (and its ancestors up to base_item, or up to root_item
    // when there is no base item). Runs on the GUI thread.
    static ExtractItemInfo from_tree_item(const QStandardItem* item, const QStandardItem* root_item,
                                          const QStandardItem* base_item = nullptr);
};

// One extraction.
struct ExtractInfo {
    QString target_dir;
    QList<ExtractItemInfo> items;  // each folder before its contents
    int total_items = 0;
    qint64 iso_size = 0;          // bytes of the current image file
    qint64 added_files_size = 0;  // bytes of the added files selected
    // Entries of the image within the extraction that it cannot write: links
    // and special files (skipped), folders that could not be read (failed).
    QList<ImageNote> left_out;

    qint64 total_size() const { return iso_size + added_files_size; }

    // The notes of the opened image that concern an extraction of `items`
    // (with the entries of the root itself when `whole_image`).
    static QList<ImageNote> left_out_of(const QList<ImageNote>& notes, const QList<ExtractItemInfo>& items,
                                        bool whole_image);
};

// One save.
struct SaveInfo {
    QString output_file;
    TreeNodeRecord tree_data;
    QList<ISOType> formats;
    bool has_rr = false;
    bool has_joliet = false;
    bool has_udf = false;
    IsoInfoRecord iso_info;
    std::optional<QString> original_iso;  // the opened image file; none for a new image
};

Q_DECLARE_METATYPE(CreatedItemRecord)
Q_DECLARE_METATYPE(AddItemInfo)
Q_DECLARE_METATYPE(AddInfo)
Q_DECLARE_METATYPE(AddedItemRecord)
Q_DECLARE_METATYPE(ExtractItemInfo)
Q_DECLARE_METATYPE(ExtractInfo)
Q_DECLARE_METATYPE(SaveInfo)

// Registers the records with Qt's meta-type system (idempotent). Every
// worker's constructor calls it.
void register_worker_meta_types();
