// The background half of adding many local entries: hands them to the GUI
// thread one at a time, every folder before its contents. It touches neither
// the document, the image nor the disk.
//
// Wiring: move the worker to its own thread, connect the thread's start to
// add_items and the progress window's cancel signal to cancel with
// Qt::DirectConnection, so the flag is set while add_items runs.
#pragma once

#include <QObject>

#include <atomic>

#include "workers/WorkerRecords.h"

class AddWorker : public QObject {
    Q_OBJECT

public:
    explicit AddWorker(AddInfo add_info);

    const AddInfo add_info;
    std::atomic<bool> should_stop{false};

    // The entries in the order they are handed over: ascending number of
    // target path components, ties in their listed order.
    static QList<AddItemInfo> sorted_by_depth(const QList<AddItemInfo>& items);

public slots:
    // The run: item_added and progress_updated per entry, then add_completed.
    // A stop ends it silently.
    void add_items();
    // Sets the stop flag; nothing else. Safe from any thread.
    void cancel();

signals:
    void progress_updated(double percent, const QString& text);
    void item_added(const AddedItemRecord& record);
    void add_completed();
    void add_error(const QString& text);
};
