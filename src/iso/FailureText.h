// The text of the failure being handled, as the user reads it.
#pragma once

#include <QString>

namespace failure_text {

// Call from inside a catch block: the exception's message, or `unknown` for
// anything that is not an exception. The image library's messages are one
// line each but may quote names from an image: their control characters are
// escaped, so that a name never breaks a line or reaches a terminal raw.
QString current(const QString& unknown);

}  // namespace failure_text
