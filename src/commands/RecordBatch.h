// Hands records from a worker's thread to the GUI thread in batches: the
// worker's signal is connected directly (it runs on the worker's thread),
// the records queue up here, and one queued call at a time drains them on the
// GUI thread, in the order they came. A large image streams 100,000 records;
// one queued event per batch instead of per record keeps the GUI thread free
// to build the items.
//
// A batch may be limited to a slice of records: a worker that runs far ahead
// of the GUI thread then never has it drain for long, since after each slice
// the event loop runs (the windows paint, Cancel is taken) before the next.
#pragma once

#include <QList>
#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

template <typename Record>
class RecordBatch : public std::enable_shared_from_this<RecordBatch<Record>> {
public:
    // `drain` runs on the thread of `context` with the records that came
    // since the last drain, at most `slice` of them (all when 0); nothing runs
    // once `context` is gone.
    static std::shared_ptr<RecordBatch> create(QObject* context, std::function<void(const QList<Record>&)> drain,
                                               qsizetype slice = 0)
    {
        return std::shared_ptr<RecordBatch>(new RecordBatch(context, std::move(drain), slice));
    }

    // On the worker's thread.
    void push(const Record& record)
    {
        const QMutexLocker lock(&mutex_);
        if (discarded_) return;
        waiting_.append(record);
        if (!drain_posted_) post_drain();
    }

    // On the GUI thread: delivers all that is waiting, whatever the slice
    // (also called before the worker's completion is acted on).
    void drain_now()
    {
        QList<Record> records;
        {
            const QMutexLocker lock(&mutex_);
            records.swap(waiting_);
            drain_posted_ = false;
        }
        if (!records.isEmpty()) drain_(records);
    }

    // Drops what is waiting and whatever comes later: nothing more is drained.
    void discard()
    {
        const QMutexLocker lock(&mutex_);
        discarded_ = true;
        waiting_.clear();
    }

private:
    RecordBatch(QObject* context, std::function<void(const QList<Record>&)> drain, qsizetype slice)
        : context_(context), drain_(std::move(drain)), slice_(slice)
    {
    }

    // With the lock held.
    void post_drain()
    {
        if (!context_) return;
        drain_posted_ = true;
        QMetaObject::invokeMethod(
            context_, [self = this->shared_from_this()] { self->drain_slice(); }, Qt::QueuedConnection);
    }

    void drain_slice()
    {
        QList<Record> records;
        {
            const QMutexLocker lock(&mutex_);
            if (slice_ > 0 && waiting_.size() > slice_) {
                records = waiting_.first(slice_);
                waiting_.remove(0, slice_);
                post_drain();  // the rest after the event loop's turn
            } else {
                records.swap(waiting_);
                drain_posted_ = false;
            }
        }
        if (!records.isEmpty()) drain_(records);
    }

    QMutex mutex_;
    QList<Record> waiting_;
    bool drain_posted_ = false;
    bool discarded_ = false;
    QPointer<QObject> context_;
    std::function<void(const QList<Record>&)> drain_;
    const qsizetype slice_;
};
