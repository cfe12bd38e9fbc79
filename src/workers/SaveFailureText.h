// The text a failed save is reported with. What a user can do about a
// failure depends on the step that failed and on its cause.
#pragma once

#include <QString>

#include "isolib/failure_kind.h"

// The steps of a save that fail for different reasons.
enum class SaveStep {
    output,            // looking at the chosen output: a refusal says what stands there
    temporary_folder,  // making the save's temporary folder
    opened_image,      // reading where the opened image's files lie
    entries,           // putting the document's entries into the new image
    writing,           // writing the new image and putting it in place of the output
};

// The failure's own text, with the opened image named where reading it failed.
QString save_failure_cause(SaveStep step, const QString& error, const QString& opened_image);

// "Failed to create ISO image:", the cause and, where advice fits the
// failure's kind, a "Possible solutions:" list: disk space for a full disk,
// write permissions for a refused write, closing other programs for a busy
// file, the source files for one that may not be read or is gone. A refused
// output, a damaged opened image, a missing folder or an I/O error are of
// no such kind and get none; the entries' failures carry their own.
QString save_failure_text(isolib::FailureKind kind, const QString& cause);
