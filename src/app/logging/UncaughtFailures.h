// Failures that nothing catches: an exception that reaches std::terminate
// (on any thread) and Qt's fatal messages. Each is logged as
// "Uncaught exception:" with its traceback on the root logger, written on
// standard error, and then handed to the default report, which ends the
// process.
#pragma once

#include <QString>

#include <exception>

class LoggingSystem;

// Installs the handlers once; later calls only change the logging system
// they report to.
void install_uncaught_failure_handlers(LoggingSystem& system);

// Reports one uncaught failure: the "Uncaught exception:" record with the
// traceback, then the same two on the error stream. Does not end the process.
void exception_hook(LoggingSystem& system, const QString& traceback);
