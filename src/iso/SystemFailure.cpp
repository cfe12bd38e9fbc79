/*
 * Puts a failed file operation into one exception carrying its text, kind and error number; the
 * shorter overloads of fail() fill in the kind.
 */
#include "iso/SystemFailure.h"

#include "iso/EntryNames.h"

#include <cstring>

namespace safe_files {

SystemFailure::SystemFailure(const QString& text, isolib::FailureKind kind, int error)
    : std::runtime_error(text.toStdString()), kind_(kind), error_(error)
{
}

void fail(const QString& what, const QString& path, int error, isolib::FailureKind kind)
{
    // One arg() call fills all three places in a single pass, so a path containing "%3" stays as
    // it is.
    throw SystemFailure(QStringLiteral("%1 '%2': %3")
                            .arg(what, entry_names::printable(path), QString::fromLocal8Bit(std::strerror(error))),
                        kind, error);
}

void fail(const QString& what, const QString& path, int error)
{
    fail(what, path, error, isolib::failure_kind(isolib::Access::writing, error));
}

void fail(const QString& what, const QString& path, const QString& reason)
{
    throw SystemFailure(QStringLiteral("%1 '%2': %3").arg(what, entry_names::printable(path), reason),
                        isolib::FailureKind::other);
}

}  // namespace safe_files
