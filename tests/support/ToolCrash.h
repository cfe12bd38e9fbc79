// xorriso, run as a fixture maker or an oracle, now and then dies of a
// signal when the machine is busy: it catches the signal, says
// "UNIX-SIGNAL: SIGSEGV" and exits 1, having checked or written nothing.
// The test's helpers run such a tool again, up to kToolRuns times in all,
// so that its fault is not taken for ours.
#pragma once

#include <string_view>

namespace testsupport {

inline constexpr int kToolRuns = 3;

inline bool tool_died_of_a_signal(std::string_view output)
{
    return output.find("UNIX-SIGNAL:") != std::string_view::npos;
}

}  // namespace testsupport
