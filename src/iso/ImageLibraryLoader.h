// Finds and binds the image library (a shared library in a folder named
// "isolib") and makes library objects from it. Start-up fills the search path
// and loads the library; when nothing has loaded it by the time the first
// library object is needed, the loader looks beside the executable itself.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

#include "isolib/isolib.h"

class ImageLibraryLoader {
public:
    // Name of the folder that holds the shared library, and the file in it.
    static QString library_folder_name();  // "isolib"
    static QString library_file_name();    // "libisolib.so" (".dylib" on macOS)

    // Folders searched for a library folder, front first. Only absolute
    // folders of the program itself belong here.
    static QStringList& search_path();

    // Loads the library from the first folder of the search path that holds a
    // library folder. On failure returns false and sets error_text().
    static bool load();
    static bool is_loaded();
    static QString version();     // the library's own version text; empty when not loaded
    static QString error_text();  // why the last load failed

    // A new library object. Binds the library first when needed: a library
    // linked into the process is used as it is; otherwise the fall-back search
    // beside the executable runs (reported on standard output). Throws
    // std::runtime_error when no library can be bound.
    static std::unique_ptr<isolib::ImageLibrary> create();

    // Binds the library now (the same steps as create()), throwing when none.
    static void ensure_loaded();

    // The folder of the running executable, symbolic links resolved.
    static QString executable_folder();
};
