// The failure of a call into the file system, as the user reads it.
#pragma once

#include <QString>

namespace safe_files {

// Throws std::runtime_error "<what> '<path>': <the system's reason for error>", the path's
// control characters escaped.
[[noreturn]] void fail(const QString& what, const QString& path, int error);
// The same with a reason of our own.
[[noreturn]] void fail(const QString& what, const QString& path, const QString& reason);

}  // namespace safe_files
