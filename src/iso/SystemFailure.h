// The failure of a call into the file system, as the user reads it, with
// what stands behind it.
#pragma once

#include <QString>

#include <cerrno>
#include <stdexcept>

#include "isolib/failure_kind.h"

namespace safe_files {

// what() is ready to show; kind() tells what the user can do about it, and
// error() the system's error number where the system failed the call (0
// where the failure is one of our own).
class SystemFailure : public std::runtime_error {
public:
    SystemFailure(const QString& text, isolib::FailureKind kind, int error = 0);
    isolib::FailureKind kind() const { return kind_; }
    int error() const { return error_; }

private:
    isolib::FailureKind kind_;
    int error_;
};

// Throws SystemFailure "<what> '<path>': <the system's reason for error>", the path's
// control characters escaped, of the kind `kind`.
[[noreturn]] void fail(const QString& what, const QString& path, int error, isolib::FailureKind kind);

// The same for a call that wrote or made `path`, the usual case here.
[[noreturn]] void fail(const QString& what, const QString& path, int error);
// The same with a reason of our own.
[[noreturn]] void fail(const QString& what, const QString& path, const QString& reason);

// Whether `error` says that the process (EMFILE) or the whole system
// (ENFILE) has no file descriptor left: a shortage that passes once
// others are closed.
inline bool out_of_descriptors(int error) { return error == EMFILE || error == ENFILE; }

}  // namespace safe_files
