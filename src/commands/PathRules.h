// Paths of the document: local paths of added entries, the keys by which the
// background add finds its folders, and output file names.
#pragma once

#include <QString>

namespace path_rules {

// The text after the last "/" (the whole text when there is none).
QString last_component(const QString& path);

// The key (the path in the image) of an entry named `name` in the folder
// whose key is `parent_key`; "///" stands for the root.
QString child_key(const QString& parent_key, const QString& name);

// The output file name of a save: ".iso" appended unless the name already
// ends with it in any case.
QString with_iso_suffix(const QString& path);

}  // namespace path_rules
