// The failure of a call into the file system, as the user reads it.
#pragma once

#include <QString>

#include <cerrno>
#include <stdexcept>
#include <string>

namespace safe_files {

// A failed call into the file system: the text the user reads, and the
// system's error number, for those who act on the kind of failure.
class SystemError : public std::runtime_error {
public:
    SystemError(const std::string& text, int error) : std::runtime_error(text), error_(error) {}
    int error() const { return error_; }

private:
    int error_;
};

// Throws SystemError "<what> '<path>': <the system's reason for error>", the path's
// control characters escaped.
[[noreturn]] void fail(const QString& what, const QString& path, int error);

// Whether `error` says that the process (EMFILE) or the whole system
// (ENFILE) has no file descriptor left: a shortage that passes once
// others are closed.
inline bool out_of_descriptors(int error) { return error == EMFILE || error == ENFILE; }

}  // namespace safe_files
