/*
 * Joins two separate worker signals into one (bar, text) callback: each signal replaces its own
 * half of a shared pair and repeats the other half as last seen.
 */
#include "workers/ExtractProgressView.h"

#include <memory>

#include "workers/ExtractWorker.h"

namespace {
struct Shown {
    double bar = 0;
    QString text = QStringLiteral("Preparing...");
};
}  // namespace

void follow_extract_progress(ExtractWorker* worker, QObject* context,
                             std::function<void(double percent, const QString& text)> show)
{
    // Shared, because both connections keep copies of the closure after this function has
    // returned.
    const auto shown = std::make_shared<Shown>();
    const auto update = [shown, show = std::move(show)](double bar, const QString& text) {
        shown->bar = bar;
        shown->text = text;
        show(bar, text);
    };
    QObject::connect(worker, &ExtractWorker::label_updated, context,
                     [shown, update](const QString& text) { update(shown->bar, text); });
    QObject::connect(worker, &ExtractWorker::work_progress_updated, context,
                     [shown, update](int percent) { update(percent, shown->text); });
}
