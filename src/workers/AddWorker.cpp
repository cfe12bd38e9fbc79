/*
 * Walks a depth-sorted copy of the entries and emits item_added for each, then progress_updated
 * with the running count. A failure inside the loop costs one entry and is told through add_error;
 * one outside it ends the run. The stop flag is read before each entry and once more after the
 * loop, so a cancelled run ends without add_completed.
 */
#include "workers/AddWorker.h"

#include <algorithm>

#include "app/Logger.h"
#include "iso/EntryNames.h"
#include "iso/PathText.h"
#include "workers/ErrorText.h"

namespace {
Logger& logger() { return get_logger(QStringLiteral("AddWorker")); }

AddedItemRecord record_of(const AddItemInfo& item)
{
    AddedItemRecord record;
    // The name shown comes from the local source path, not from the target path, so the two may
    // differ.
    record.name = path_text::readable_local(path_text::local_name(item.source_path));
    record.type = item.is_dir ? QStringLiteral("folder") : QStringLiteral("file");
    record.source_path = item.source_path;
    record.target_path = item.target_path;
    record.parent_path = item.parent_path;
    record.is_dir = item.is_dir;
    return record;
}
}  // namespace

AddWorker::AddWorker(AddInfo info) : QObject(nullptr), add_info(std::move(info))
{
    // Signals that cross threads are queued, and Qt can queue only argument types its meta-type
    // system knows.
    register_worker_meta_types();
}

void AddWorker::cancel() { should_stop = true; }

QList<AddItemInfo> AddWorker::sorted_by_depth(const QList<AddItemInfo>& items)
{
    QList<AddItemInfo> sorted = items;
    // Depth is the number of slashes in the target path: "/a" (1) comes before "/a/b.txt" (2), so
    // a parent is handed over before its contents. The stable sort keeps the listed order among
    // equals.
    std::stable_sort(sorted.begin(), sorted.end(), [](const AddItemInfo& a, const AddItemInfo& b) {
        return a.target_path.count(QLatin1Char('/')) < b.target_path.count(QLatin1Char('/'));
    });
    return sorted;
}

void AddWorker::add_items()
{
    try {
        logger().info(QStringLiteral("Starting batch add operation..."));
        int processed_count = 0;
        const int total = add_info.total_items;

        for (const AddItemInfo& item : sorted_by_depth(add_info.items)) {
            if (should_stop) {
                logger().info(QStringLiteral("Add operation cancelled by user"));
                break;
            }
            try {
                const AddedItemRecord record = record_of(item);
                emit item_added(record);
                ++processed_count;
                // A total of 0 (a record that miscounts its items) must not
                // put an infinite percent on the bar.
                const double percent =
                    total > 0 ? static_cast<double>(processed_count) / static_cast<double>(total) * 100 : 100.0;
                emit progress_updated(percent, QStringLiteral("Adding items... (") + QString::number(processed_count) +
                                                   QLatin1Char('/') + QString::number(total) +
                                                   QStringLiteral(")\nCurrent item: ") +
                                                   entry_names::printable(record.name));
            } catch (...) {
                // Only this entry is given up: the loop goes on, and add_completed can still
                // follow an add_error.
                const QString cause = current_error_text();
                logger().error(QStringLiteral("Failed to add item ") + entry_names::printable(item.source_path) +
                               QStringLiteral(": ") + cause);
                log_exception(logger(), QStringLiteral("Exception details:"), true);
                // The worker reads and writes no file: no advice about files fits.
                emit add_error(QStringLiteral("Failed to add items:\n\n") +
                               entry_names::printable(path_text::readable_local(item.source_path)) +
                               QStringLiteral(": ") + cause);
            }
        }

        // Also catches a stop set during the last entry, after the loop's own check.
        if (should_stop) return;
        logger().info(QStringLiteral("Batch add operation completed successfully"));
        emit add_completed();
    } catch (...) {
        // Reached by what is thrown outside the per-entry try, such as while sorting;
        // add_completed is not emitted then.
        const QString cause = current_error_text();
        logger().error(QStringLiteral("Add operation failed: ") + cause);
        log_exception(logger(), QStringLiteral("Exception details:"), true);
        emit add_error(cause);
    }
}
