/*
 * Pairs each level with its name in one table that is searched in both directions, so a level
 * without a row prints as INFO and cannot be parsed.
 */
#include "app/logging/LogLevel.h"

#include <array>
#include <utility>

namespace {
constexpr std::array<std::pair<LogLevel, const char*>, 5> kLevelMap = {{
    {LogLevel::DEBUG, "DEBUG"},
    {LogLevel::INFO, "INFO"},
    {LogLevel::WARNING, "WARNING"},
    {LogLevel::ERROR, "ERROR"},
    {LogLevel::CRITICAL, "CRITICAL"},
}};
}  // namespace

const char* level_name(LogLevel level)
{
    for (const auto& [value, name] : kLevelMap) {
        if (value == level) return name;
    }
    return "INFO";
}

std::optional<LogLevel> level_from_name(const QString& name)
{
    // The match is exact and case-sensitive: "info" gives nullopt.
    for (const auto& [value, text] : kLevelMap) {
        if (name == QLatin1String(text)) return value;
    }
    return std::nullopt;
}
