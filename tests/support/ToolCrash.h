// xorriso, run as a fixture maker or an oracle, now and then dies of a
// signal when the machine is busy: it catches the signal, says
// "UNIX-SIGNAL: SIGSEGV" and exits 1, having checked or written nothing.
// The test's helpers run such a tool again, up to kToolRuns times in all,
// so that its fault is not taken for ours; a tool that dies so on every run
// still fails the test.
#pragma once

#include <string_view>

namespace testsupport {

inline constexpr int kToolRuns = 3;

inline bool tool_died_of_a_signal(std::string_view output)
{
    return output.find("UNIX-SIGNAL:") != std::string_view::npos;
}

// The result of `run_once()`, run again while `printed(result)`, what the
// tool printed, says it died of a signal, kToolRuns times at most.
template <class RunOnce, class Printed>
auto run_past_tool_crashes(const RunOnce& run_once, const Printed& printed)
{
    auto result = run_once();
    for (int runs = 1; runs < kToolRuns && tool_died_of_a_signal(printed(result)); ++runs) result = run_once();
    return result;
}

}  // namespace testsupport
