// How many descriptors an extraction may keep open beyond what it needs for
// the entry at its turn, by the process's limit on open files: files filled
// and folders made ahead of their turns, and files placed whose closing is
// left to a writing thread. The rest of the program keeps its room.
#pragma once

#include <cstddef>

struct DescriptorBudget {
    int ahead = 0;            // entries whose file or folder is open ahead of their turns
    std::size_t placed = 0;   // files placed and still open, to be closed on a writing thread
};

// The budget for a run that starts now and holds `held_besides` descriptors
// besides those of the budget (each writing thread may hold a source open
// while it fills a file, and a hidden folder of its own): out of the
// descriptors the limit (RLIMIT_NOFILE) leaves free, after those in use now
// and room for the rest of the program, at most `most` of each.
DescriptorBudget descriptor_budget(unsigned held_besides, DescriptorBudget most);

// The descriptors the process holds open now.
int descriptors_in_use();
