// Hands records from a worker's thread to the GUI thread in batches: the
// worker's signal is connected directly (it runs on the worker's thread),
// the records queue up here, and one queued call at a time drains them on the
// GUI thread, in the order they came. A large image streams 100,000 records;
// one queued event per batch instead of per record keeps the GUI thread free
// to build the items.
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
    // since the last drain; nothing runs once `context` is gone.
    static std::shared_ptr<RecordBatch> create(QObject* context, std::function<void(const QList<Record>&)> drain)
    {
        return std::shared_ptr<RecordBatch>(new RecordBatch(context, std::move(drain)));
    }

    // On the worker's thread.
    void push(const Record& record)
    {
        const QMutexLocker lock(&mutex_);
        waiting_.append(record);
        if (drain_posted_ || !context_) return;
        drain_posted_ = true;
        QMetaObject::invokeMethod(
            context_, [self = this->shared_from_this()] { self->drain_now(); }, Qt::QueuedConnection);
    }

    // On the GUI thread: delivers what is waiting (also called before the
    // worker's completion is acted on).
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

private:
    RecordBatch(QObject* context, std::function<void(const QList<Record>&)> drain)
        : context_(context), drain_(std::move(drain))
    {
    }

    QMutex mutex_;
    QList<Record> waiting_;
    bool drain_posted_ = false;
    QPointer<QObject> context_;
    std::function<void(const QList<Record>&)> drain_;
};
