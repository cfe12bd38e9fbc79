// The value a progress bar from 0 to 100 shows for a percent: its integer
// part, at most 99 below 100, and 100 from 100 on. Nothing for a value that
// is not a number, so that a division by a zero total never reaches a bar.
#pragma once

#include <algorithm>
#include <cmath>
#include <optional>

inline std::optional<int> progress_bar_value(double percent)
{
    if (!std::isfinite(percent)) return std::nullopt;
    if (percent >= 100.0) return 100;
    return std::max(0, static_cast<int>(std::trunc(std::min(percent, 99.9))));
}
