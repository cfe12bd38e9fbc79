// The failure of a call into the file system, as the user reads it, with
// what stands behind it.
#pragma once

#include <QString>

#include <stdexcept>

#include "isolib/failure_kind.h"

namespace safe_files {

// what() is ready to show; kind() tells what the user can do about it.
class SystemFailure : public std::runtime_error {
public:
    SystemFailure(const QString& text, isolib::FailureKind kind);
    isolib::FailureKind kind() const { return kind_; }

private:
    isolib::FailureKind kind_;
};

// Throws SystemFailure "<what> '<path>': <the system's reason for error>", the path's
// control characters escaped, of the kind `kind`.
[[noreturn]] void fail(const QString& what, const QString& path, int error, isolib::FailureKind kind);

// The same for a call that wrote or made `path`, the usual case here.
[[noreturn]] void fail(const QString& what, const QString& path, int error);
// The same with a reason of our own.
[[noreturn]] void fail(const QString& what, const QString& path, const QString& reason);

}  // namespace safe_files
