// Process-wide logging: named loggers whose records go to the rotating log
// file app.log in the user's log folder and to standard output, formatted
//   "<yyyy-mm-dd hh:mm:ss> - <name> - <LEVEL> - <message>"
// with the traceback on the lines below when a record carries one. Records
// below INFO are dropped. Logging is safe from every thread and never throws.
#pragma once

#include <QString>

#include <optional>
#include <source_location>

class Logger {
public:
    explicit Logger(QString name) : name_(std::move(name)) {}

    const QString& name() const { return name_; }

    void debug(const QString& message) const;
    // Whether debug records are kept (the root level is INFO: they are not).
    bool debug_enabled() const;
    void info(const QString& message) const;
    void warning(const QString& message) const;
    // exc_info: attach the exception being handled (call from inside a catch
    // block); the traceback names the place of the call.
    void error(const QString& message, bool exc_info = false,
               std::source_location where = std::source_location::current()) const;
    // An error record with the exception being handled attached.
    void exception(const QString& message, std::source_location where = std::source_location::current()) const;

private:
    QString name_;
};

// Sets logging up once. Returns the log folder in use after a successful
// set-up, nullopt when logging was already set up, and the executable's
// folder when set-up failed.
std::optional<QString> setup_logging();

// Whether a set-up has succeeded (records then reach the log file).
bool logging_initialized();

// The logger of that name (set-up happens on first use, and is tried again
// on every call while it keeps failing). The reference stays valid for the
// life of the process.
Logger& get_logger(const QString& name);

// From inside a catch block: an error record with the exception attached
// (exc_info true), or a plain error record.
void log_exception(const Logger& logger, const QString& message, bool exc_info = true,
                   std::source_location where = std::source_location::current());
