// The sub-commands of vardex-bench: one line each.
#include "BenchCommand.h"

const QList<SubCommand>& sub_commands()
{
    // Static because find_sub_command() hands out references into it that are used for the whole
    // run. Each row's count must match the positional arguments its function reads.
    static const QList<SubCommand> table = {
        {"list", 1, {"tree"}, {}, run_list},
        {"info", 1, {}, {}, run_info},
        {"extract", 2, {"tree"}, {"progress"}, run_extract},
        {"build", 2, {"volume", "publisher"}, {"joliet", "rr", "udf", "progress"}, run_build},
        {"resave", 2, {}, {"joliet", "rr", "udf", "progress"}, run_resave},
    };
    return table;
}
