/*
 * Runs one image opening from start to end and reports it only through signals. open_iso() has the
 * handler read the image, then process_items() walks the resulting tree depth first and emits a
 * record per entry. The stop flag is looked at between steps and before each entry, and failures
 * thrown on the way end in a single open_error.
 */
#include "workers/OpenWorker.h"

#include <stdexcept>

#include "app/Logger.h"
#include "iso/EntryNames.h"
#include "iso/ISOHandler.h"
#include "iso/OpenFailureText.h"
#include "workers/ErrorText.h"

namespace {
Logger& logger() { return get_logger(QStringLiteral("OpenWorker")); }
}  // namespace

OpenWorker::OpenWorker(OpenInfo info) : QObject(nullptr), open_info(std::move(info))
{
    // Comes before any signal is emitted, because a queued connection must know a record's type to
    // carry it to another thread.
    register_worker_meta_types();
}

void OpenWorker::cancel() { should_stop = true; }

void OpenWorker::open_iso()
{
    try {
        logger().info(QStringLiteral("Starting batch open operation..."));
        emit progress_updated(0, QStringLiteral("Reading ISO image..."));

        // Thrown inside the try block, so a missing handler is reported through open_error as
        // well.
        if (!open_info.iso_handler) throw std::runtime_error("No image handler to open the image with");
        ISOHandler& handler = *open_info.iso_handler;
        const OpenIsoResult opened = handler.open_iso(open_info.iso_path);
        // A cancel during the handler's call takes effect only here, once that call has returned.
        if (should_stop) return;

        emit progress_updated(1, QStringLiteral("Detecting ISO formats..."));
        handler.update_iso_formats();
        if (should_stop) return;

        emit progress_updated(2, QStringLiteral("Analyzing file structure..."));
        emit item_created(CreatedItemRecord::root());

        total_ = opened.file_count + opened.dir_count;
        done_ = 0;
        if (!process_items(opened.entries, QString())) return;

        emit progress_updated(99, QStringLiteral("Finalizing..."));
        emit progress_updated(100, QStringLiteral("Open completed"));
        emit open_completed();
        logger().info(QStringLiteral("Open operation completed successfully: ") + entry_names::printable(open_info.iso_path));
    } catch (...) {
        // This call is given no exception, so it has to stay inside the catch block, where the
        // current one can still be reached.
        const QString cause = current_error_text();
        logger().error(QStringLiteral("Open operation failed: ") + cause);
        log_exception(logger(), QStringLiteral("Exception details:"), true);
        // The image handler's failure is ready for the user as it stands,
        // head and list included.
        if (open_failure_text::has_head(cause)) {
            emit open_error(cause);
            return;
        }
        emit open_error(open_failure_text::naming_file(open_info.iso_path, cause) +
                        QStringLiteral("\n\nPlease verify:\n- The file is a valid ISO image\n"
                                       "- You have read permissions\n- The file is not corrupted or in use"));
    }
}

bool OpenWorker::process_items(const QList<ListingRecord>& items, const QString& parent_path)
{
    for (const ListingRecord& entry : items) {
        // The false passes up through every level of the recursion, and open_iso() then returns
        // without open_completed.
        if (should_stop) return false;

        CreatedItemRecord record;
        record.name = entry.name;
        record.type = entry.is_dir ? QStringLiteral("folder") : QStringLiteral("file");
        record.path = entry.path;
        record.parent_path = parent_path.isEmpty() ? QStringLiteral("///") : parent_path;
        record.is_dir = entry.is_dir;
        emit item_created(record);

        // A folder counts as done after its contents: with two files in it, the files are 1 and 2
        // and the folder is 3.
        if (entry.is_dir && !process_items(entry.children, entry.path)) return false;

        ++done_;
        if (total_ > 0) {
            // Entry 50 of 200 gives 2 + 0.25 * 97 = 26.25, and the last one gives 99. Without the
            // casts the integer division would stay 0 until the end.
            emit progress_updated(2 + static_cast<double>(done_) / static_cast<double>(total_) * 97,
                                  QStringLiteral("Loading items... (") + QString::number(done_) + QLatin1Char('/') +
                                      QString::number(total_) + QStringLiteral(")\nCurrent item: ") +
                                      entry_names::printable(entry.name));
        }
    }
    return true;
}
