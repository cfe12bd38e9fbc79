// An extraction without a window: the extract worker run on a thread of its
// own, as the editor's extract command runs it, for the headless driver.
#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "workers/WorkerRecords.h"

// How an extraction ended.
struct ExtractOutcome {
    bool completed = false;  // every entry was extracted
    QString error;           // the worker's report when not
};

// The extraction of a whole opened image, as the editor builds it when the
// root is selected: each entry of the root is a selected entry, collected
// with everything beneath it, each folder before its contents; `notes` are
// the listing's (what it left out is skipped or failed).
ExtractInfo whole_image_extract_info(const QList<ListingRecord>& root_entries, const QString& target_dir,
                                     qint64 iso_size, const QList<ImageNote>& notes = {});

// Runs the extraction on its own thread and waits. `progress` is called on
// the calling thread with every report the progress window would get
// (follow_extract_progress): the bar's value and the text shown.
ExtractOutcome run_extract_and_wait(std::shared_ptr<ISOHandler> iso_handler, ExtractInfo extract_info,
                                    const std::function<void(double percent, const QString& text)>& progress = {});
