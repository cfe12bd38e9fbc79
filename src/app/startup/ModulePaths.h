// Finding and loading the image library at start. It is looked for only in
// the program's own folders, by absolute path: the resources folder
// (executable folder + "../Resources") first, then the executable folder.
#pragma once

#include <QString>
#include <QStringList>

// The resources folder that belongs to an executable folder.
QString resources_folder_of(const QString& executable_folder);

// Puts the program's folders at the front of the library search path: the
// resources folder when it exists, the executable folder when it holds a
// library folder, and the resources folder again, in front of all, when it
// holds one.
void prepare_library_search_path(const QString& executable_folder, QStringList& search_path);

// Prepares the search path and loads the image library. The outcome is only
// printed on standard output: a success line with the library's version, or
// three lines with the error, the search path and the working directory.
void setup_module_paths();
