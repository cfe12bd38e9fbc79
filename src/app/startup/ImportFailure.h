// The end of a start-up whose modules could not be loaded.
#pragma once

#include <QString>

#include <source_location>

// Call from inside the catch block of the failure. Logs `message` with the
// failure's traceback on the logger "__main__"; when logging is not available,
// writes the message to import_error.log in the working directory (replacing
// an earlier one) and on standard error instead. Returns the exit code, 1.
int report_import_failure(const QString& message, std::source_location where = std::source_location::current());
