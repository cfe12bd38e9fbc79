#include "workers/DescriptorBudget.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <climits>

namespace {
// Left to the rest of the program whatever the limit: the log, its other
// threads' files and the libraries they load, and the few folders an
// extraction keeps open at its path (CachedFolder).
constexpr long kLeastRoomForTheRest = 24;
// Of a larger limit, an eighth is left likewise.
constexpr long kShareForTheRest = 8;
// Where the open descriptors cannot be listed, so many are probed at most.
constexpr int kMostProbed = 4096;
}  // namespace

int descriptors_in_use()
{
    if (DIR* listing = ::opendir("/proc/self/fd")) {
        int count = 0;
        while (const dirent* entry = ::readdir(listing))
            if (entry->d_name[0] != '.') ++count;
        ::closedir(listing);
        return std::max(0, count - 1);  // the listing's own
    }
    int count = 0;
    for (int fd = 0; fd < kMostProbed; ++fd)
        if (::fcntl(fd, F_GETFD) >= 0) ++count;
    return count;
}

DescriptorBudget descriptor_budget(unsigned held_besides, DescriptorBudget most)
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return most;
    const long allowed = limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > rlim_t(INT_MAX) ? long(INT_MAX)
                                                                                             : long(limit.rlim_cur);
    const long rest = std::max(kLeastRoomForTheRest, allowed / kShareForTheRest);
    const long free = allowed - descriptors_in_use() - rest - long(held_besides);
    if (free <= 0) return {};
    // Two thirds for the entries ahead, which spare the worker the waiting;
    // the rest for the files placed, which spare it a close each.
    DescriptorBudget budget;
    budget.ahead = int(std::min<long>(most.ahead, free * 2 / 3));
    budget.placed = std::size_t(std::min<long>(long(most.placed), free - budget.ahead));
    return budget;
}
