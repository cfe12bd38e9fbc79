/*
 * Fills the image library's search path with the program's own folders, then loads the library and
 * prints the outcome. The path list is changed in place through a reference from the loader, so it
 * must be filled before load() is called. A failed load does not stop start-up here: the details
 * are printed and the function returns.
 */
#include "app/startup/ModulePaths.h"

#include "app/platform/ExecutableFolder.h"
#include "iso/ImageLibraryLoader.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace {

bool holds_library_folder(const QString& folder)
{
    return QFileInfo(QDir(folder).filePath(ImageLibraryLoader::library_folder_name())).isDir();
}

void print_line(const QString& text)
{
    std::fputs((text + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

QString listed(const QStringList& folders)
{
    // Without this case an empty list would print as [''], like one folder without a name.
    if (folders.isEmpty()) return QStringLiteral("[]");
    return QStringLiteral("['") + folders.join(QStringLiteral("', '")) + QStringLiteral("']");
}

}  // namespace

QString resources_folder_of(const QString& executable_folder)
{
    return QDir::cleanPath(executable_folder + QStringLiteral("/../Resources"));
}

void prepare_library_search_path(const QString& executable_folder, QStringList& search_path)
{
    if (executable_folder.isEmpty()) return;  // never fall back on the working directory
    const QString resources_folder = resources_folder_of(executable_folder);
    if (QFileInfo(resources_folder).isDir() && !search_path.contains(resources_folder)) {
        search_path.prepend(resources_folder);
    }
    // Each prepend goes ahead of the earlier ones, so the last one wins. When both folders hold a
    // library, an empty path ends as resources, executable folder, resources.
    if (holds_library_folder(executable_folder)) search_path.prepend(executable_folder);
    if (holds_library_folder(resources_folder)) search_path.prepend(resources_folder);
}

void setup_module_paths()
{
    prepare_library_search_path(platform::executable_folder(), ImageLibraryLoader::search_path());
    if (ImageLibraryLoader::load()) {
        const QString version = ImageLibraryLoader::version();
        print_line(QStringLiteral("Image library modules imported successfully, version: ") +
                   (version.isEmpty() ? QStringLiteral("未知") : version));
        return;
    }
    print_line(QStringLiteral("Warning: cannot import the image library modules: ") + ImageLibraryLoader::error_text());
    print_line(QStringLiteral("Library search path: ") + listed(ImageLibraryLoader::search_path()));
    print_line(QStringLiteral("Current working directory: ") + QDir::currentPath());
}
