// The text of the failure being handled, as the user reads it.
#pragma once

#include <QString>

#include "isolib/failure_kind.h"

namespace failure_text {

// Call from inside a catch block: the exception's message, or `unknown` for
// anything that is not an exception. The image library's messages are one
// line each but may quote names from an image as they are: they are escaped
// by the rule for names (entry_names::printable), so that a name never
// breaks a line or reaches a terminal raw. The editor's own failures name
// their names escaped already and stand as they are.
QString current(const QString& unknown);

// Call from inside a catch block: what stands behind the failure, as the
// image library's errors and the file system's failures carry it; `other`
// for any other failure.
isolib::FailureKind current_kind();

}  // namespace failure_text
