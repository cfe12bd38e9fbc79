// A few threads that run independent transfers (one file's data each, at
// places planned beforehand in one output file) while the calling thread
// waits and reports.
// Every transfer moves its bytes through copy_range with the pacer it is
// given, so the cancel flag stops each at its next chunk; the bytes moved go
// to the caller's progress function on the caller's own thread; the first
// failure stops the transfers not yet begun and is thrown again on the
// caller's thread once every running one has ended.
#pragma once

#include "file_copy.h"
#include "isolib/isolib.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace isolib {

// The threads a run may use besides the caller's, whatever the machine offers.
inline constexpr unsigned kMaxTransferThreads = 8;

using Transfer = std::function<void(std::size_t index, const CopyPacer& pacer)>;

// Runs transfer(i) for every i in [0, count), each exactly once, in rising
// order of start; a single transfer runs on the caller's thread. control.
// progress gets (already_done + bytes moved, total) now and then and once at
// the end; the last report is exact.
void run_transfers(std::size_t count, const Transfer& transfer, const TransferControl& control,
                   std::uint64_t already_done, std::uint64_t total);

}  // namespace isolib
