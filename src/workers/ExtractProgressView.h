// What the progress window of an extraction shows, made from the extract
// worker's reports: the bar follows the work done (the worker's work
// reports: entries and bytes), the text the latest status or the entry count
// "Extracting files (done/total)". The editor's extract command and the
// headless driver show the same.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class ExtractWorker;

// Connects the worker's progress, status and work reports, queued to the
// thread of `context`, and hands each resulting (bar, text) to `show`.
void follow_extract_progress(ExtractWorker* worker, QObject* context,
                             std::function<void(double percent, const QString& text)> show);
