// What the progress window of an extraction shows, made from the extract
// worker's reports: the bar follows the work done (the worker's work
// reports: entries and bytes), the text the worker's label (the entry being
// written and the entries done, never back; at the end the summary). The
// editor's extract command and the headless driver show the same.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class ExtractWorker;

// Connects the worker's label and work reports, queued to the
// thread of `context`, and hands each resulting (bar, text) to `show`.
void follow_extract_progress(ExtractWorker* worker, QObject* context,
                             std::function<void(double percent, const QString& text)> show);
