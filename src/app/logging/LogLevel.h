// Severity levels of log records, lowest first.
#pragma once

#include <QString>

#include <optional>

enum class LogLevel { DEBUG = 10, INFO = 20, WARNING = 30, ERROR = 40, CRITICAL = 50 };

// "DEBUG", "INFO", "WARNING", "ERROR" or "CRITICAL".
const char* level_name(LogLevel level);

// The level of one of the five names above; nullopt for any other name.
std::optional<LogLevel> level_from_name(const QString& name);
