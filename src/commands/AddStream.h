// The background add as its progress window shows it. The add worker hands
// its entries over far faster than the GUI thread makes them into items,
// which is where the time goes: its reports count entries handed over, not
// entries placed. So its entries, each with the report that followed it, and
// the end of its run queue up here in the order it sent them, and the GUI
// thread takes them a slice at a time, at most one per cent of the add. After
// each slice the window shows the report of the last entry taken, and the
// event loop runs (the windows paint, Cancel is taken) before the next. The
// bar thus moves with the entries placed, about one step per slice, and never
// back; the completion is acted on once every entry before it is placed.
//
// A Cancel stops the worker, not the stream: every entry the worker handed
// over before it saw the stop is still placed, and the run's end comes last.
#pragma once

#include "commands/ProgressPacing.h"
#include "commands/RecordBatch.h"
#include "workers/WorkerRecords.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

// What the GUI thread does with the stream, in the order the worker sent it.
struct AddStreamTarget {
    std::function<void(const AddedItemRecord&)> place;
    std::function<void(const ProgressReport&)> show;
    std::function<void()> completed;  // every entry before the completion is placed
    // The run's thread has ended and every entry the worker handed over is
    // placed; after `completed` when the run completed.
    std::function<void()> ended;
};

class AddStream {
public:
    // Slices are drained on the thread of `context`, as long as it lives.
    static std::shared_ptr<AddStream> create(QObject* context, int total_items, AddStreamTarget target);

    // On the worker's thread, as the worker emits them.
    void entry(const AddedItemRecord& record);
    void report(double percent, const QString& text);
    void completed();
    void run_ended();

    // On the GUI thread: nothing more is placed or shown, and `ended` never
    // comes (for a document that is going away).
    void discard();
    bool discarded() const { return discarded_; }

    // The most steps the GUI thread takes between two turns of its event loop.
    static qsizetype slice_for(int total_items);

private:
    struct Step {
        enum class Kind { entry, completed, ended };
        Kind kind = Kind::entry;
        std::optional<AddedItemRecord> record;
        std::optional<ProgressReport> report;  // the worker's report after the record
    };

    explicit AddStream(AddStreamTarget target) : target_(std::move(target)) {}
    void push_unreported();
    void take(const QList<Step>& steps);

    const AddStreamTarget target_;
    std::shared_ptr<RecordBatch<Step>> steps_;
    std::optional<AddedItemRecord> unreported_;  // the worker's thread only
    bool discarded_ = false;                     // the GUI thread only
};
