// Process-wide logging: named loggers whose records go to the rotating log
// file and to standard output in one format.
#pragma once

#include <QString>

#include <optional>

class Logger {
public:
    explicit Logger(QString name) : name_(std::move(name)) {}

    const QString& name() const { return name_; }

    void debug(const QString& message) const;
    void info(const QString& message) const;
    void warning(const QString& message) const;
    // exc_info: attach what is known of the exception being handled (call
    // from inside a catch block).
    void error(const QString& message, bool exc_info = false) const;
    // An error record with the exception being handled attached.
    void exception(const QString& message) const;

private:
    QString name_;
};

// Sets logging up once. Returns the log folder in use after a successful
// set-up, nullopt when logging was already set up, and the executable's
// folder when set-up failed.
std::optional<QString> setup_logging();

// The logger of that name (set-up happens on first use). The reference stays
// valid for the life of the process.
Logger& get_logger(const QString& name);

// From inside a catch block: an error record with the exception attached
// (exc_info true), or a plain error record.
void log_exception(const Logger& logger, const QString& message, bool exc_info = true);
