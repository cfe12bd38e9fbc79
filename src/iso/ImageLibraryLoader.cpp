/*
 * Binds a shared library at run time with dlopen and dlsym, then hands out objects made by its
 * factory function. One process-wide Binding holds the search path, the two function pointers and
 * the last error. create() goes through ensure_loaded(), which tries an existing binding first,
 * then symbols already in the process, then the search path, and at last the same path widened by
 * folders around the executable. Once bound, the library stays bound, as nothing here resets the
 * pointers or closes the handle.
 */
#include "ImageLibraryLoader.h"

#include "app/platform/ExecutableFolder.h"

#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>
#include <cstdio>
#include <mutex>
#include <stdexcept>

namespace {

using CreateFn = isolib::ImageLibrary* (*)();
using VersionFn = const char* (*)();

// A non-null `create` is the sign that a library is bound; `version` is set in the same step.
// `handle` stays null when the symbols were found in the process itself.
struct Binding {
    std::mutex mutex;
    QStringList search_path;
    void* handle = nullptr;
    CreateFn create = nullptr;
    VersionFn version = nullptr;
    QString error;
};

Binding& binding()
{
    // A function-local static is built on first use, so it is ready even for a call made during
    // static initialisation.
    static Binding b;
    return b;
}

bool bind_symbols(Binding& b, void* handle)
{
    auto create = reinterpret_cast<CreateFn>(dlsym(handle, isolib::kCreateSymbol));
    auto version = reinterpret_cast<VersionFn>(dlsym(handle, isolib::kVersionSymbol));
    // Both symbols must be found before either pointer is stored, so a failed attempt leaves the
    // binding as it was.
    if (!create || !version) return false;
    b.create = create;
    b.version = version;
    return true;
}

// Caller holds the mutex.
bool load_locked(Binding& b)
{
    if (b.create) return true;
    QStringList tried;
    for (const QString& folder : b.search_path) {
        if (!QDir::isAbsolutePath(folder)) continue;  // never relative to the working directory
        const QString file = QDir(folder).filePath(ImageLibraryLoader::library_folder_name() + "/" +
                                                   ImageLibraryLoader::library_file_name());
        if (!QFileInfo(file).isFile()) continue;
        tried << file;
        // RTLD_NOW resolves the library's undefined functions here, so a missing one fails the
        // load instead of a later call.
        void* handle = dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_GLOBAL);
        if (!handle) {
            b.error = QString::fromLocal8Bit(dlerror());
            // A file that is present but does not load ends the search: later folders are not
            // tried, and the error kept is that of this file.
            return false;
        }
        if (!bind_symbols(b, handle)) {
            b.error = QStringLiteral("%1 is not the image library").arg(file);
            dlclose(handle);
            return false;
        }
        b.handle = handle;
        b.error.clear();
        return true;
    }
    b.error = QStringLiteral("No module named '%1'").arg(ImageLibraryLoader::library_folder_name());
    return false;
}

// A library linked into the process (tests) is found without any search.
bool bind_linked(Binding& b)
{
    return bind_symbols(b, RTLD_DEFAULT);
}

void print_line(const QString& text)
{
    std::fputs((text + "\n").toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

}  // namespace

QString ImageLibraryLoader::library_folder_name() { return QStringLiteral("isolib"); }

QString ImageLibraryLoader::library_file_name()
{
#if defined(__APPLE__)
    return QStringLiteral("libisolib.dylib");
#else
    return QStringLiteral("libisolib.so");
#endif
}

QStringList& ImageLibraryLoader::search_path() { return binding().search_path; }

bool ImageLibraryLoader::load()
{
    Binding& b = binding();
    std::lock_guard lock(b.mutex);
    return load_locked(b);
}

bool ImageLibraryLoader::is_loaded()
{
    Binding& b = binding();
    std::lock_guard lock(b.mutex);
    return b.create != nullptr;
}

QString ImageLibraryLoader::version()
{
    Binding& b = binding();
    std::lock_guard lock(b.mutex);
    return b.version ? QString::fromUtf8(b.version()) : QString();
}

QString ImageLibraryLoader::error_text()
{
    Binding& b = binding();
    std::lock_guard lock(b.mutex);
    return b.error;
}

QString ImageLibraryLoader::executable_folder()
{
    return platform::executable_folder();
}

void ImageLibraryLoader::ensure_loaded()
{
    Binding& b = binding();
    std::lock_guard lock(b.mutex);
    // The linked symbols are tried before the search path, so a library already in the process
    // wins over one on disk.
    if (b.create || bind_linked(b)) return;
    if (load_locked(b)) return;

    // Fall-back: look beside the program itself.
    const QString exe_folder = executable_folder();
    print_line(QStringLiteral("Looking for the image library module..."));
    print_line(QStringLiteral("Module search path: ") + b.search_path.join(QStringLiteral(", ")));
    print_line(QStringLiteral("Current working directory: ") + QDir::currentPath());
    print_line(QStringLiteral("Module file location: ") + exe_folder);
    const QStringList candidates = exe_folder.isEmpty() ? QStringList()
                                   : QStringList{exe_folder, QDir::cleanPath(exe_folder + "/.."),
                                                 QDir(exe_folder).filePath("lib")};
    for (const QString& candidate : candidates) {
        // Each folder is put in front, so the last candidate is searched first: for /opt/app/bin
        // the order becomes /opt/app/bin/lib, /opt/app, /opt/app/bin, then the earlier folders.
        if (QFileInfo(candidate).isDir() && !b.search_path.contains(candidate)) b.search_path.prepend(candidate);
    }
    // Calls load_locked() and not load(), as the mutex is already held here and std::mutex cannot
    // be locked twice by one thread.
    if (!load_locked(b)) throw std::runtime_error(b.error.toStdString());
}

std::unique_ptr<isolib::ImageLibrary> ImageLibraryLoader::create()
{
    ensure_loaded();
    CreateFn create_fn = nullptr;
    {
        Binding& b = binding();
        std::lock_guard lock(b.mutex);
        create_fn = b.create;
    }
    // The factory runs after the lock is released; the pointer is non-null, since ensure_loaded()
    // throws otherwise.
    return std::unique_ptr<isolib::ImageLibrary>(create_fn());
}
