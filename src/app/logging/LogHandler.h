// Where formatted log records go. Each handler writes one record at a time
// under a lock of its own, and never lets an error reach the caller: a record
// that cannot be written is reported on standard error.
#pragma once

#include <QByteArray>
#include <QString>

class LogHandler {
public:
    virtual ~LogHandler() = default;
    virtual void handle(const QByteArray& record) = 0;
};

// Reports a record that could not be written, on standard error.
void report_logging_error(const QString& what);
