// The records the image handler hands to the commands and the workers.
#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// One entry of an opened image as the listing gives it.
struct ListingRecord {
    QString name;    // decoded by the rule of the image's tree
    bool is_dir = false;
    QString path;    // absolute image path, "/"-separated
    QList<ListingRecord> children;  // folders only: their own entries
    quint64 size = 0;  // files: the length of the whole file in bytes
    // Files: where the data begins in the image, the same in every tree that
    // records the same file; 0 where the file has no data or it cannot be told.
    quint64 data_offset = 0;
};

// An entry of the opened image that the listing does not show as it is
// recorded, or a folder it could not read.
struct ImageNote {
    enum class Kind {
        symbolic_link,  // left out: links are never made from an image
        special_file,   // left out: a FIFO, a device or a socket has no data
        renamed,        // shown under a substitute name (its recorded one cannot stand)
        unreadable,     // a folder whose entries could not be read: shown empty
        other_tree,     // the image's first tree could not be read whole; another one is shown
        latin1_name,    // a name not recorded in UTF-8, for which no other tree holds another name: read as Latin-1
        other_code_page_name,  // a Rock Ridge name not recorded in UTF-8: shown as another tree records it
        renamed_by_save,  // a save with the image's trees would write it under another name
        unreadable_file,  // a file whose data cannot be read (stored compressed in a form not read)
        only_in_other_trees,  // not shown: the tree shown lacks it, other trees of the image hold it
        boot_record,          // the image boots (El Torito): a save does not keep its boot record
        damaged_tree,         // a tree's root record or a whole UDF tree is damaged (found at open)
        read_otherwise,       // a file whose own record cannot tell how to read its data: read as the detail says
    };
    Kind kind = Kind::renamed;
    QString path;    // the entry's image path (left out: where it would stand)
    QString detail;  // unreadable, other_tree, unreadable_file, damaged_tree: what went wrong (for
                     // unreadable and other_tree a ready text, its names escaped); renamed: the recorded
                     // name; renamed_by_save: the name a save writes; only_in_other_trees: what it is and
                     // which trees hold it; latin1_name: the trees that record the name so too;
                     // read_otherwise: how the file is read
    friend bool operator==(const ImageNote&, const ImageNote&) = default;
};

// What opening an image gives: the root's entries, the counts of files and
// folders in the whole tree (the root not counted), and what the listing
// could not show as it is recorded.
struct OpenIsoResult {
    QList<ListingRecord> entries;
    qint64 file_count = 0;
    qint64 dir_count = 0;
    QList<ImageNote> notes;
};

// Numbers of files and folders in a listing.
struct ItemCounts {
    qint64 files = 0;
    qint64 dirs = 0;
    friend bool operator==(const ItemCounts&, const ItemCounts&) = default;
};

// The volume information the handler holds. keys() gives the twelve keys in
// their fixed order; to_map()/merge() speak the keyed form, which may carry
// further keys (kept in `extra`).
struct IsoInfoRecord {
    QString volume_identifier;
    QString publisher_identifier;
    bool has_iso9660 = true;
    bool has_joliet = false;
    bool has_udf = false;
    bool has_rock_ridge = false;
    QString system_identifier;
    QString volume_set_identifier;
    QString preparer_identifier;
    QString application_identifier;
    qint64 space_size = 0;            // in logical blocks
    qint64 logical_block_size = 2048;  // bytes per logical block
    QVariantMap extra;                // keys beyond the twelve

    static const QStringList& keys();
    QVariantMap to_map() const;
    // Each key given replaces that value (or is added); the others stay.
    void merge(const QVariantMap& values);

    friend bool operator==(const IsoInfoRecord&, const IsoInfoRecord&) = default;
};

// The edited tree, serialised for saving.
struct TreeNodeRecord {
    QString name;
    QString type;      // "folder" or "file"
    QString path;      // the item's path role
    QString source;    // the item's origin role: "original" or "added"
    QString iso_path;  // "" for the root, else parent's iso_path + "/" + name
    QList<TreeNodeRecord> children;  // in row order
};

// The answer of the extraction conflict check.
struct ConflictCheckResult {
    bool has_conflicts = false;
    QStringList conflicts;  // local paths that exist, in the order found
};

// Records are moved, not copied, when a list grows.
Q_DECLARE_TYPEINFO(ListingRecord, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(TreeNodeRecord, Q_RELOCATABLE_TYPE);

Q_DECLARE_METATYPE(ListingRecord)
Q_DECLARE_METATYPE(IsoInfoRecord)
Q_DECLARE_METATYPE(TreeNodeRecord)
