// One log record and its text form:
//   "<yyyy-mm-dd hh:mm:ss> - <logger name> - <LEVEL> - <message>"
// in local time, followed by the traceback lines when the record carries
// one, and a line break. A message of several lines keeps them, each line
// after the first indented; every other control character is escaped. So
// every record begins a line of its own and no text can pass for another
// record. Values from outside (names, paths, system error texts) are made
// printable where they are put into a message, so that a line break in them
// cannot split one value over two lines.
#pragma once

#include "app/logging/LogLevel.h"

#include <QByteArray>
#include <QString>

#include <chrono>

struct LogRecord {
    std::chrono::system_clock::time_point time;
    QString name;
    LogLevel level = LogLevel::INFO;
    QString message;
    QString traceback;  // empty when the record carries no exception
};

// The record as UTF-8 text, line break included.
QByteArray format_record(const LogRecord& record);

// The record's message, then its traceback, as written where no log handler
// exists yet.
QByteArray format_bare(const LogRecord& record);
