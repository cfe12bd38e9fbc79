// The background half of opening a large image: opens it with the document's
// image handler and streams its tree to the GUI thread, one record per entry,
// each folder before its contents.
//
// Wiring: move the worker to its own thread, connect the thread's start to
// open_iso and the progress window's cancel signal to cancel with
// Qt::DirectConnection, so the flag is set while open_iso runs.
#pragma once

#include <QObject>

#include <atomic>

#include "workers/WorkerRecords.h"

class OpenWorker : public QObject {
    Q_OBJECT

public:
    explicit OpenWorker(OpenInfo open_info);

    const OpenInfo open_info;
    std::atomic<bool> should_stop{false};

public slots:
    // The run: progress 0, 1, 2, the root record, one record per entry with
    // progress 2..99, then 99, 100 and open_completed. A stop ends it silently.
    void open_iso();
    // Sets the stop flag; nothing else. Safe from any thread.
    void cancel();

signals:
    void progress_updated(double percent, const QString& text);
    void open_completed();
    void open_error(const QString& text);
    void item_created(const CreatedItemRecord& record);

private:
    // Returns false when a stop was seen: the whole run ends.
    bool process_items(const QList<ListingRecord>& items, const QString& parent_path);

    qint64 total_ = 0;
    qint64 done_ = 0;
};
