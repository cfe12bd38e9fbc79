// The document's items: how the views and the commands make them and the
// texts they carry (see ItemRoles.h for the roles).
#pragma once

#include <QList>
#include <QString>

class QStandardItem;
class QStandardItemModel;
class QModelIndex;

// The parent path that stands for the image's root.
inline const QString ROOT_ITEM_PATH = QStringLiteral("///");

// A local path in normal form, on the text alone: runs of "/" become one, "."
// components go, ".." takes the component before it (at the root it is
// dropped), and a trailing "/" goes.
QString normalised_local_path(const QString& path);

// "Name: <name>\nType: <type>\nPath: <path>": the type is "Directory" for a
// folder, else the name's suffix, else "File".
QString item_tooltip_text(const QString& name, bool is_folder, const QString& path);

// "Volume Identifier: ...\nPublisher Identifier: ...\nFormats: ISO9660, ...".
QString root_tooltip_text(const QString& volume_identifier, const QString& publisher_identifier,
                          bool has_joliet, bool has_udf, bool has_rock_ridge);

// A new root item: "ROOT", a folder, path "///", the application icon; no
// origin and no tooltip yet.
QStandardItem* make_root_item();

// A name that may become an entry of the image: not empty, not "." or "..",
// and free of "/", "\" and NUL.
bool is_acceptable_entry_name(const QString& name);

// The warning shown when a local name is refused.
inline const QString INVALID_NAME_TITLE = QStringLiteral("Invalid Name");
QString invalid_name_text(const QString& name);

// The one rule for names that clash, for the commands and for drops onto
// either view: two names clash when they are equal after Unicode
// lower-casing; nothing else (blanks, a ";1" version suffix) is ignored.
QString entry_name_key(const QString& name);
// True when a direct child of `folder` has a name that clashes with `name`.
bool entry_name_taken(const QStandardItem* folder, const QString& name);

// After an add from disk: one warning that names every entry the walk left
// out and why; nothing when none was.
inline const QString SKIPPED_ENTRIES_TITLE = QStringLiteral("Entries Not Added");
struct SkippedEntry;
class QWidget;
class Logger;
// One warning box naming every entry an add left out, and one log line each.
void warn_about_skipped_entries(QWidget* parent, const QList<SkippedEntry>& skipped, const Logger& logger);

// Tooltip text made safe for QToolTip: shown exactly as written, never
// interpreted as rich text.
QString plain_tooltip(const QString& text);

// The folder that takes what is dropped at `item`: the item itself when it
// is a folder, else its parent; root_item when there is neither.
QStandardItem* folder_taking_drop(QStandardItem* item, QStandardItem* root_item);

// The item of the model at this index, or null.
QStandardItem* item_at(const QStandardItemModel& model, const QModelIndex& index);
