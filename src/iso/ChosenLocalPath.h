// A local path as a file dialog gives it back. The dialog reads names from
// the disk as UTF-8 and puts U+FFFD where a name holds bytes that are not
// UTF-8, so such a path leads nowhere. The path is found again on the disk,
// and then stands in the reading that dropped paths and the walk of local
// paths use (path_text::local_text), which gives its bytes back.
#pragma once

#include <QString>

// The chosen path itself when it exists; else the one path on the disk
// that the dialog would have shown as `chosen`; else `chosen` unchanged
// (the walk then says it does not exist).
QString found_chosen_path(const QString& chosen);
