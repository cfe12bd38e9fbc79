/*
 * Flattens a listing tree into the item list of an extraction, and runs such an extraction while
 * the caller waits. The two parts meet only in the ExtractInfo that the first builds and the
 * second hands to the worker. The run connects its slots before it starts the worker, so that no
 * early report is missed.
 */
#include "workers/ExtractRun.h"

#include "workers/ExtractWorker.h"
#include "workers/ExtractProgressView.h"
#include "workers/RunAndWait.h"

namespace {
// Appends an entry before its children. `base_path` stays the path of the selected root entry all
// the way down, while `relative_path` grows: "" for the root entry, "b" for its child b, "b/c" for
// c in b.
void collect(const ListingRecord& entry, const QString& relative_path, const QString& base_path,
             QList<ExtractItemInfo>& items)
{
    items << ExtractItemInfo{entry.name,
                             entry.is_dir ? QStringLiteral("folder") : QStringLiteral("file"),
                             entry.path,
                             relative_path,
                             base_path,
                             false,
                             false};
    for (const ListingRecord& child : entry.children) {
        const QString child_relative =
            relative_path.isEmpty() ? child.name : relative_path + QLatin1Char('/') + child.name;
        collect(child, child_relative, base_path, items);
    }
}
// Counts the entries of all levels: a file beside a folder of three files gives 2 + 3 = 5.
qsizetype count_entries(const QList<ListingRecord>& entries)
{
    qsizetype count = entries.size();
    for (const ListingRecord& entry : entries) count += count_entries(entry.children);
    return count;
}
}  // namespace

ExtractInfo whole_image_extract_info(const QList<ListingRecord>& root_entries, const QString& target_dir,
                                     qint64 iso_size, const QList<ImageNote>& notes)
{
    ExtractInfo info;
    info.target_dir = target_dir;
    info.items.reserve(count_entries(root_entries));
    for (const ListingRecord& entry : root_entries) collect(entry, QString(), entry.path, info.items);
    info.total_items = int(info.items.size());
    info.iso_size = iso_size;
    // Comes after collecting, since it takes the finished list.
    info.left_out = ExtractInfo::left_out_of(notes, info.items, true);
    return info;
}

ExtractOutcome run_extract_and_wait(std::shared_ptr<ISOHandler> iso_handler, ExtractInfo extract_info,
                                    const std::function<void(double, const QString&)>& progress)
{
    ExtractWorker worker(std::move(iso_handler), std::move(extract_info));
    // Stays not completed and without an error text when the run is stopped: the worker then emits
    // neither signal.
    ExtractOutcome outcome;
    QObject receiver;  // lives on this thread: the worker's signals arrive queued
    if (progress) follow_extract_progress(&worker, &receiver, progress);
    QObject::connect(&worker, &ExtractWorker::extract_completed, &receiver, [&] { outcome.completed = true; });
    QObject::connect(&worker, &ExtractWorker::extract_error, &receiver,
                     [&](const QString& text) { outcome.error = text; });
    run_and_wait(worker, &ExtractWorker::extract);
    return outcome;
}
