/*
 * Asks the system for the path of the running binary, resolves its links and derives the folder
 * from the result. A failure along the way travels up as an empty string.
 */
#include "app/platform/ExecutableFolder.h"

#include <QFile>
#include <QFileInfo>

#include <climits>
#include <cstdlib>
#include <memory>
#include <string>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#include <cstdint>
#endif

namespace platform {

namespace {

// The path the system reports for our executable, links not yet resolved.
std::string reported_executable_path()
{
#if defined(__APPLE__)
    std::uint32_t size = 0;
    // Without a buffer the call only stores the needed size, terminating null included.
    _NSGetExecutablePath(nullptr, &size);
    std::string path(size, '\0');
    if (_NSGetExecutablePath(path.data(), &size) != 0) return {};
    // Cuts the string at the first null, so no padding becomes part of the path.
    path.resize(std::char_traits<char>::length(path.c_str()));
    return path;
#else
    return "/proc/self/exe";
#endif
}

}  // namespace

QString executable_file()
{
    const std::string reported = reported_executable_path();
    if (reported.empty()) return {};
    const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(reported.c_str(), nullptr), &std::free);
    if (!resolved) return {};
    return QFile::decodeName(resolved.get());
}

QString executable_folder()
{
    const QString file = executable_file();
    if (file.isEmpty()) return {};
    return QFileInfo(file).absolutePath();
}

}  // namespace platform
