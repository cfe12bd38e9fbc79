// A save without a window: the save worker run on a thread of its own, as the
// editor's save command runs it, for the headless driver.
#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "workers/WorkerRecords.h"

// How a save ended.
struct SaveOutcome {
    bool completed = false;  // the image was written
    QString error;           // the worker's ready text when it was not
    QString warning;         // entries left out of the written image or written under other names, when any
    QString reopen_error;    // why the written image could not be read back
};

// Runs the save on its own thread and waits. When the worker asks for it,
// the written image is opened in the handler again on the calling thread, as
// the editor's reopen after saving does. `progress` is called on the calling
// thread with every report the progress window would get.
SaveOutcome run_save_and_wait(std::shared_ptr<ISOHandler> iso_handler, SaveInfo save_info,
                              const std::function<void(double percent, const QString& text)>& progress = {});

// Sets the trees of the new image as the properties dialog does: the three
// flags, the formats (ISO 9660 always) and the flags in the volume
// information.
void choose_trees(SaveInfo& save_info, bool joliet, bool rock_ridge, bool udf);

// One progress report on one line: the bar's value and the status text, its
// lines joined by " | ". Reports that would not move the bar show "--".
QString progress_report_line(double percent, const QString& text);
