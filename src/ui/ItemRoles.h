// Data roles of the document's items, shared by the views, the commands and
// the records that the workers build from items.
#pragma once

#include <Qt>

inline constexpr int ITEM_KIND_ROLE = Qt::UserRole;             // "folder" or "file"
inline constexpr int ITEM_PATH_ROLE = Qt::UserRole + 1;         // image path, or local path of an added entry
inline constexpr int ITEM_TOOLTIP_ROLE = Qt::UserRole + 2;      // tooltip text
inline constexpr int ITEM_ORIGIN_ROLE = Qt::UserRole + 3;       // "original" or "added"
inline constexpr int ITEM_TARGET_PATH_ROLE = Qt::UserRole + 4;  // image path of an entry of the background add
inline constexpr int ITEM_CREATED_ROLE = Qt::UserRole + 5;      // true on folders made with "Create Folder"
