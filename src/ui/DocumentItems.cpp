/*
 * Makes the document's items and their texts, and holds the rules on names and drop targets that
 * both views apply. A dropped name goes through is_acceptable_entry_name() and entry_name_taken()
 * before items are made, so a refusal leaves the folder as it was. The functions keep no state
 * between calls: they work on the text or item passed in, and the caller owns what
 * make_root_item() returns.
 */
#include "ui/DocumentItems.h"

#include "app/Logger.h"
#include "iso/LocalWalk.h"
#include "ui/Dialogs.h"
#include "ui/ItemRoles.h"

#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QStringList>
#include <QTextDocument>

QString normalised_local_path(const QString& path)
{
    const bool absolute = path.startsWith('/');
    QStringList parts;
    for (const QString& part : path.split('/', Qt::SkipEmptyParts)) {
        if (part == ".") continue;
        if (part == "..") {
            // ".." removes a real component but not a kept "..", so "a/../../b" gives "../b" and
            // "../.." stays as it is. In an absolute path nothing lies above the root: "/../b"
            // gives "/b".
            if (!parts.isEmpty() && parts.last() != "..")
                parts.removeLast();
            else if (!absolute)
                parts.append(part);
            continue;
        }
        parts.append(part);
    }
    const QString joined = parts.join('/');
    if (absolute) return '/' + joined;
    // A relative path that cancels out, such as "a/..", must still name a folder, so it gives "."
    // and not an empty text.
    return joined.isEmpty() ? QStringLiteral(".") : joined;
}

QString item_tooltip_text(const QString& name, bool is_folder, const QString& path)
{
    QString type = QStringLiteral("Directory");
    if (!is_folder) {
        // suffix() takes what follows the last dot without looking at the disk: "a.tar.gz" gives
        // "gz".
        const QString suffix = QFileInfo(name).suffix();
        type = suffix.isEmpty() ? QStringLiteral("File") : suffix;
    }
    return "Name: " + name + "\nType: " + type + "\nPath: " + path;
}

QString root_tooltip_text(const QString& volume_identifier, const QString& publisher_identifier,
                          bool has_joliet, bool has_udf, bool has_rock_ridge)
{
    QStringList formats{"ISO9660"};
    if (has_joliet) formats << "Joliet";
    if (has_udf) formats << "UDF";
    if (has_rock_ridge) formats << "Rock Ridge";
    return "Volume Identifier: " + volume_identifier.trimmed() + "\nPublisher Identifier: " +
           publisher_identifier.trimmed() + "\nFormats: " + formats.join(", ");
}

QStandardItem* make_root_item()
{
    auto* root = new QStandardItem(QIcon(":/icons/main_icon"), "ROOT");
    root->setData("folder", ITEM_KIND_ROLE);
    root->setData(ROOT_ITEM_PATH, ITEM_PATH_ROLE);
    return root;
}

bool is_acceptable_entry_name(const QString& name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\\') &&
           !name.contains(QChar(0));
}

QString invalid_name_text(const QString& name)
{
    QString shown = name;
    shown.replace(QChar(0), QStringLiteral("\\0"));
    return "The name '" + shown + "' cannot be used for an item in the image.\n\n"
           "A name must not be empty, \".\" or \"..\", and must not contain \"/\", \"\\\" or a NUL character.";
}

QString entry_name_key(const QString& name) { return name.toLower(); }

bool entry_name_taken(const QStandardItem* folder, const QString& name)
{
    if (!folder) return false;
    const QString wanted = entry_name_key(name);
    for (int row = 0; row < folder->rowCount(); ++row) {
        const QStandardItem* child = folder->child(row, 0);
        if (child && entry_name_key(child->text()) == wanted) return true;
    }
    return false;
}

void warn_about_skipped_entries(QWidget* parent, const QList<SkippedEntry>& skipped, const Logger& logger)
{
    if (skipped.isEmpty()) return;
    for (const SkippedEntry& entry : skipped) logger.warning(skipped_entry_line(entry));
    Dialogs::warning(parent, SKIPPED_ENTRIES_TITLE, skipped_entries_text(skipped));
}

QString plain_tooltip(const QString& text)
{
    // The conversion escapes markup, so a name such as "a<b" keeps its bracket, and WhiteSpacePre
    // keeps the line breaks between name, type and path.
    return Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}

QStandardItem* folder_taking_drop(QStandardItem* item, QStandardItem* root_item)
{
    if (!item) return root_item;
    if (item->data(ITEM_KIND_ROLE).toString() == "folder") return item;
    // A top-level item has no parent(), so a file there falls back to root_item.
    return item->parent() ? item->parent() : root_item;
}

QStandardItem* item_at(const QStandardItemModel& model, const QModelIndex& index)
{
    return index.isValid() ? model.itemFromIndex(index) : nullptr;
}
