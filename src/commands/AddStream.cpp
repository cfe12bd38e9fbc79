#include "commands/AddStream.h"

#include <algorithm>
#include <utility>

std::shared_ptr<AddStream> AddStream::create(QObject* context, int total_items, AddStreamTarget target)
{
    std::shared_ptr<AddStream> stream(new AddStream(std::move(target)));
    stream->steps_ = RecordBatch<Step>::create(
        context,
        [weak = std::weak_ptr<AddStream>(stream)](const QList<Step>& steps) {
            if (const auto self = weak.lock()) self->take(steps);
        },
        slice_for(total_items));
    return stream;
}

qsizetype AddStream::slice_for(int total_items)
{
    // One per cent moves the bar one step; a thousand entries take a few
    // tens of milliseconds, so a very large add stays responsive too.
    return std::clamp<qsizetype>(total_items / 100, 1, 1000);
}

void AddStream::entry(const AddedItemRecord& record)
{
    push_unreported();
    unreported_ = record;
}

void AddStream::report(double percent, const QString& text)
{
    steps_->push({Step::Kind::entry, std::exchange(unreported_, std::nullopt), ProgressReport{percent, text}});
}

void AddStream::completed()
{
    push_unreported();
    steps_->push({Step::Kind::completed, std::nullopt, std::nullopt});
}

void AddStream::run_ended()
{
    push_unreported();
    steps_->push({Step::Kind::ended, std::nullopt, std::nullopt});
}

void AddStream::discard()
{
    discarded_ = true;
    steps_->discard();
}

// An entry whose report never came (it failed on its way) goes on alone.
void AddStream::push_unreported()
{
    if (unreported_) steps_->push({Step::Kind::entry, std::exchange(unreported_, std::nullopt), std::nullopt});
}

void AddStream::take(const QList<Step>& steps)
{
    const ProgressReport* latest = nullptr;  // of one of `steps`
    const auto show_latest = [&] {
        if (latest) target_.show(*latest);
        latest = nullptr;
    };
    for (const Step& step : steps) {
        switch (step.kind) {
        case Step::Kind::entry:
            if (step.record) target_.place(*step.record);
            if (step.report) latest = &*step.report;
            break;
        case Step::Kind::completed:
            show_latest();
            target_.completed();
            break;
        case Step::Kind::ended:
            show_latest();
            target_.ended();
            break;
        }
    }
    show_latest();
}
