// The copy of a local file that the extraction writes for an entry added
// from disk.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

#include "iso/DiskFacts.h"
#include "iso/PendingFile.h"
#include "isolib/isolib.h"

// Fills a copy of the local file `source`, keeping its permissions and
// times, for the target `destination` in the open folder `parent`; it takes
// its name when placed. A source that has become a FIFO or a device is
// never waited on. `advanced` learns the bytes of each chunk copied, `disk`
// as prepare_file() says. Throws std::runtime_error.
safe_files::PendingFile prepare_local_copy(const QString& source, int parent, const QString& destination,
                                           const isolib::TransferControl& control,
                                           const std::function<void(std::uint64_t)>& advanced,
                                           safe_files::DiskFacts* disk);
