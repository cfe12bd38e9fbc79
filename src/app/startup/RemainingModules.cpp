/*
 * Tests one icon as a sample of the compiled-in resources, then has the loader bind the library.
 */
#include "app/startup/RemainingModules.h"

#include "iso/ImageLibraryLoader.h"

#include <QFile>

#include <stdexcept>

void load_remaining_modules()
{
    if (!QFile::exists(QStringLiteral(":/icons/main_icon"))) {
        throw std::runtime_error("the compiled-in resources are missing (:/icons/main_icon)");
    }
    ImageLibraryLoader::ensure_loaded();
}
