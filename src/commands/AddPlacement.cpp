// Placing the entries that the add worker hands over: each goes into its
// folder, found by key in the run's own map; an entry whose folder is not in
// the tree yet waits in the run's queue, which a 100 ms timer retries. What
// is still queued when the run ends is dropped and logged.
#include "commands/ActionHandler.h"

#include "app/Logger.h"
#include "commands/AddRun.h"
#include "commands/CommandSupport.h"
#include "iso/CountText.h"
#include "iso/EntryNames.h"
#include "ui/ItemRoles.h"
#include "workers/WorkerRecords.h"

#include <QTimer>

// Turns each record handed over by the add worker into a tree item and puts it under its folder,
// or holds it until that folder exists. A record goes through the factory to place_item, and from
// there to the queue if its folder is unknown; the timer and the end of the run send queued items
// through place_item again. Everything shares add_run_, which must exist before the first record
// arrives and lasts until drop_pending_items resets it. Errors while creating or retrying are
// logged here, so one bad entry doesn't end the run.
void EventsHandler::_create_and_add_item(const AddedItemRecord& item_dict)
{
    try {
        if (!add_run_) throw std::logic_error("no background add is running");
        std::unique_ptr<QStandardItem> item = add_run_->factory.added_entry(item_dict);
        if (place_item(item, item_dict.parent_path, false)) return;
        command_logger().debug(QStringLiteral("Parent not found, queueing item: ") +
                               entry_names::printable(item_dict.target_path) + QStringLiteral(" -> ") +
                               entry_names::printable(item_dict.parent_path));
        // place_item takes the item only when it returns true, so after a false it is still owned
        // here and can move into the queue.
        _queue_item_for_later(std::move(item), item_dict.parent_path);
    } catch (...) {
        command_logger().error(QStringLiteral("Failed to create item: ") + handled_error_text());
        log_exception(command_logger(), QStringLiteral("Exception details:"));
    }
}

// Appends the item to its folder when the run knows that folder; a second
// entry with the same key is dropped (from_queue: found by the retry pass).
// False when the folder is not there yet.
bool EventsHandler::place_item(std::unique_ptr<QStandardItem>& item, const QString& parent_path, bool from_queue)
{
    QStandardItem* parent = add_run_->folders.value(parent_path);
    if (!parent) return false;
    const QString key = item->data(ITEM_TARGET_PATH_ROLE).toString();
    if (add_run_->placed_keys.contains(key)) {
        if (from_queue)
            command_logger().warning(QStringLiteral("Skipping duplicate item: ") + entry_names::printable(key));
        else
            command_logger().warning(QStringLiteral("Found duplicate item: ") + entry_names::printable(key) +
                                     QStringLiteral(" in parent: ") + entry_names::printable(parent_path));
        // A dropped duplicate counts as dealt with: returning true keeps the caller from queueing
        // it, and placed stays unchanged.
        item.reset();
        return true;
    }
    const bool into_target = parent == add_run_->target;
    if (!from_queue)
        command_logger().debug((into_target ? QStringLiteral("Adding to current parent: ")
                                            : QStringLiteral("Found parent: ")) +
                               entry_names::printable(parent_path));
    // The parent item owns its rows, so ownership is given up here; the raw pointer stays usable
    // for the lines below.
    QStandardItem* placed = item.release();
    parent->appendRow(placed);
    if (!from_queue && !into_target)
        command_logger().debug(QStringLiteral("Added item to found parent: ") + entry_names::printable(key));
    add_run_->placed_keys.insert(key);
    ++add_run_->placed;
    // Registering the folder under its key is what lets its own children, arriving later or
    // already queued, find it.
    if (placed->data(ITEM_KIND_ROLE).toString() == QLatin1String("folder")) add_run_->folders.insert(key, placed);
    return true;
}

// Starts the retry timer if it is idle. The timer is created once and reused by later runs.
void EventsHandler::_queue_item_for_later(std::unique_ptr<QStandardItem> item, const QString& parent_path)
{
    add_run_->pending.push_back({std::move(item), parent_path});
    if (!_process_timer) {
        _process_timer = std::make_unique<QTimer>();
        _process_timer->setInterval(100);
        QObject::connect(_process_timer.get(), &QTimer::timeout, _process_timer.get(),
                         [this] { _process_pending_items(); });
    }
    if (!_process_timer->isActive()) _process_timer->start();
}

void EventsHandler::_process_pending_items()
{
    try {
        if (add_run_) {
            std::vector<PendingEntry> waiting;
            // A folder placed in this pass already serves entries behind it. With "a/b" queued
            // before "a/b/c", both go in at once; in the reverse order "a/b/c" waits for another
            // pass.
            for (PendingEntry& entry : add_run_->pending)
                if (!place_item(entry.item, entry.parent_path, true)) waiting.push_back(std::move(entry));
            add_run_->pending = std::move(waiting);
        }
        if ((!add_run_ || add_run_->pending.empty()) && _process_timer) _process_timer->stop();
    } catch (...) {
        command_logger().error(QStringLiteral("Failed to place queued items: ") + handled_error_text());
    }
}

// Gives the queue a last pass without waiting for the timer, and returns how many entries were
// placed, or 0 when no run exists.
int EventsHandler::finish_add_run()
{
    if (!add_run_) return 0;
    _process_pending_items();
    // Read before the drop, which destroys the run and its counter.
    const int placed = add_run_->placed;
    drop_pending_items("the background add ended");
    return placed;
}

void EventsHandler::drop_pending_items(const char* reason)
{
    if (add_run_ && !add_run_->pending.empty()) {
        QStringList keys;
        for (const PendingEntry& entry : add_run_->pending)
            keys << entry_names::printable(entry.item->data(ITEM_TARGET_PATH_ROLE).toString());
        command_logger().warning(
            QStringLiteral("Dropped %1 whose folder never came (%2): %3")
                .arg(count_text(keys.size(), QStringLiteral("added entry"), QStringLiteral("added entries")),
                     QLatin1String(reason), keys.join(QStringLiteral(", "))));
    }
    // Frees the items still queued; those already placed belong to the tree and stay.
    add_run_.reset();
    if (_process_timer) _process_timer->stop();
}
