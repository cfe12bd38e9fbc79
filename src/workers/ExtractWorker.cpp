#include "workers/ExtractWorker.h"

#include <QDateTime>
#include <QHash>
#include <QMetaMethod>
#include <QScopeGuard>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "app/Logger.h"
#include "iso/CountText.h"
#include "iso/EntryNames.h"
#include "iso/ImageNotes.h"
#include "iso/PathText.h"
#include "workers/ErrorText.h"
#include "workers/InterruptCleanup.h"

namespace fs = std::filesystem;

namespace {
Logger& logger() { return get_logger(QStringLiteral("ExtractWorker")); }

fs::path local_path(const QString& path) { return fs::path(path_text::local_bytes(path)); }

[[noreturn]] void fail(const QString& text) { throw std::runtime_error(text.toStdString()); }

// An entry that holds the worker so long (seconds) while the bar moves has
// its text follow the bar.
constexpr double kLongEntry = 0.1;

double now_seconds() { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

bool is_file(const ExtractItemInfo& item) { return item.type == QLatin1String("file"); }

// A name or a path as texts show it: control characters escaped.
QString shown(const QString& name) { return entry_names::printable(name); }
}  // namespace

ExtractWorker::ExtractWorker(std::shared_ptr<ISOHandler> handler, ExtractInfo info)
    : QObject(nullptr),
      iso_handler(std::move(handler)),
      extract_info(std::move(info)),
      destinations_(extract_info.items, extract_info.target_dir),
      folders_(extract_info.target_dir),
      sources_(extract_info.items, iso_handler)
{
    register_worker_meta_types();
}

QString ExtractWorker::destination_of(const ExtractItemInfo& item, const QString& target_dir)
{
    return ExtractDestinations::of(item, target_dir);
}

void ExtractWorker::extract()
{
    run_thread_ = std::this_thread::get_id();
    // An interrupt stops the run before it removes the hidden files that the
    // run fills: what is taken away under the run is not its failure, and no
    // file filled ahead takes its name while the program ends.
    const interrupt_cleanup::StopFlag stop_on_interrupt(&should_stop);
    const auto let_go = qScopeGuard([&] {
        look_ahead_.reset();
        folders_.clear();
    });
    const auto stopped = [this] {
        if (!extract_info.items.isEmpty()) logger().info(QStringLiteral("Extract operation cancelled by user"));
    };
    try {
        int extracted = 0;
        QStringList failed_names;
        const int total = extract_info.total_items;
        logger().info(QStringLiteral("Starting extraction to ") + shown(extract_info.target_dir));
        logger().info(QStringLiteral("Total items to extract: ") + QString::number(total));
        status_followed_ = isSignalConnected(QMetaMethod::fromSignal(&ExtractWorker::status_updated));
        if (isSignalConnected(QMetaMethod::fromSignal(&ExtractWorker::label_updated))) label_.emplace(total);
        sources_.look_up(should_stop);
        work_.start(sources_.sizes());
        look_ahead_.emplace(
            extract_info.items, destinations_, folders_, disk_, should_stop,
            [this](int index) { return sources_.size_ahead(index); },
            [this](int index, int folder) {
                // Where a file stands at its name, the new one takes a hidden
                // name now, in a hidden folder of the writing threads' own,
                // so that its turn has only to exchange the two. An added
                // file keeps its own permissions.
                safe_files::PendingFile file = fill_file(index, folder);
                const Destination& destination = destinations_.known(index);
                file.ready_to_replace(destination.name, destination.path, !extract_info.items.at(index).is_added,
                                      [this, index, folder] { return look_ahead_->staging_for(index, folder); });
                return file;
            },
            [this](int index, const QString& failure) {
                const std::lock_guard lock(closing_failures_mutex_);
                closing_failures_.append({index, failure});
            });
        // Files of the target folder itself may go ahead from the first entry
        // on; a target that cannot be opened here fails entry by entry.
        if (std::error_code missing; fs::is_directory(local_path(extract_info.target_dir), missing)) {
            try {
                folders_.open(extract_info.target_dir);
            } catch (const std::exception&) {
            }
        }
        // Folders the listing could not read: made, as the document shows
        // them, but failed, since what they hold cannot be extracted.
        QHash<QString, const ImageNote*> unreadable;
        for (const ImageNote& note : extract_info.left_out)
            if (note.kind == ImageNote::Kind::unreadable) unreadable.insert(note.path, &note);
        const auto unreadable_text = [](const ImageNote& note) {
            return QStringLiteral("Failed to extract ") + shown(note.path) +
                   QStringLiteral(": the folder's entries could not be read from the image: ") + note.detail;
        };
        const auto add_failure = [&](const QString& name, const QString& message) {
            logger().error(message);
            failed_names.append(name);
            failures_.append(message);
        };

        // Every entry handled, whatever came of it, has its whole work done.
        const auto count_entry_work = [this] {
            work_.finish_entry(current_index_);
            report_work();
        };

        for (current_index_ = 0; current_index_ < extract_info.items.size(); ++current_index_) {
            const ExtractItemInfo& item = extract_info.items.at(current_index_);
            if (should_stop) {
                stopped();
                return;
            }
            QString destination;
            try {
                destination = destinations_.at(current_index_).path;
            } catch (...) {
            }
            if (!destination.isEmpty() && below_failed_folder(destination)) {
                count_entry_work();
                continue;
            }
            look_ahead_->look_ahead(current_index_);
            try {
                entry_started_ = now_seconds();
                if (status_followed()) emit status_updated(ExtractLabel::turn_text(shown(item.name)));
                if (label_followed()) show_on_label(label_->turn(current_index_, shown(item.name)));
                if (item.is_added)
                    _handle_added_item(item);
                else
                    _handle_original_item(item);
                if (const auto note = unreadable.find(item.path); !item.is_added && note != unreadable.end()) {
                    add_failure(shown(item.path), unreadable_text(**note));
                    unreadable.erase(note);
                } else {
                    count_entry_work();
                    ++current_progress;
                    ++extracted;
                    emit progress_updated(current_progress, total);
                    if (label_followed()) show_on_label(label_->done(current_index_));
                    continue;
                }
            } catch (...) {
                if (should_stop) {  // the stop interrupted this entry
                    stopped();
                    return;
                }
                add_failure(shown(item.name), QStringLiteral("Failed to extract ") + shown(item.name) +
                                                  QStringLiteral(": ") + current_error_text());
                // Nothing below a folder that could not be made can be written.
                if (item.type == QLatin1String("folder") && !destination.isEmpty())
                    failed_folder_ = FailedFolder{destination, failures_.size() - 1, 0};
            }
            count_entry_work();
        }
        close_failed_folder();

        if (should_stop) {
            stopped();
            return;
        }
        // The files placed last are closed now: one whose close failed is
        // not extracted after all (and is gone from its name).
        look_ahead_.reset();
        const QList<QPair<int, QString>> closing_failures = [this] {
            const std::lock_guard lock(closing_failures_mutex_);
            return std::exchange(closing_failures_, {});
        }();
        for (const auto& [index, failure] : closing_failures) {
            const QString name = shown(extract_info.items.at(index).name);
            --current_progress;
            --extracted;
            add_failure(name, QStringLiteral("Failed to extract ") + name + QStringLiteral(": ") + failure);
        }

        // What the image holds within the extraction but the document does
        // not: links and special files are skipped; a folder that could not
        // be read and is no entry of the list fails here.
        QStringList skipped;
        QList<ImageNote> skipped_notes;
        for (const ImageNote& note : extract_info.left_out) {
            if (note.kind != ImageNote::Kind::unreadable) {
                skipped.append(image_notes::skipped_line(note));
                skipped_notes.append(note);
            } else if (unreadable.contains(note.path)) {
                add_failure(shown(note.path), unreadable_text(note));
            }
        }

        QString summary = QStringLiteral("Extraction completed.\nTotal items: ") + QString::number(total) +
                          QStringLiteral("\nSuccessfully extracted: ") + QString::number(extracted) +
                          QLatin1Char('\n');
        if (!skipped.isEmpty())
            summary += QStringLiteral("Skipped items: ") + skipped.join(QStringLiteral(", ")) + QLatin1Char('\n');
        if (!failed_names.isEmpty()) summary += QStringLiteral("Failed items: ") + failed_names.join(QStringLiteral(", "));
        if (total > 0) report_work();
        if (!skipped_notes.isEmpty()) emit entries_skipped(skipped_notes);
        logger().info(summary);
        emit status_updated(summary);
        emit label_updated(summary);
        if (failures_.isEmpty())
            emit extract_completed();
        else
            emit extract_error(summary + QStringLiteral("\n\n") + failures_.join(QLatin1Char('\n')));
    } catch (...) {
        const QString message = QStringLiteral("Extract operation failed: ") + current_error_text();
        logger().error(message);
        emit extract_error(message);
    }
}

bool ExtractWorker::below_failed_folder(const QString& destination)
{
    if (!failed_folder_) return false;
    if (ExtractDestinations::lies_below(destination, failed_folder_->destination)) {
        ++failed_folder_->below;
        return true;
    }
    close_failed_folder();
    return false;
}

void ExtractWorker::close_failed_folder()
{
    if (!failed_folder_) return;
    if (failed_folder_->below > 0) {
        const QString note = failed_folder_->below == 1
                                 ? QStringLiteral(" (the entry inside it was not extracted)")
                                 : QStringLiteral(" (the %1 entries inside it were not extracted)").arg(failed_folder_->below);
        failures_[failed_folder_->failure] += note;
        logger().info(QStringLiteral("Not extracted: %1 inside %2")
                          .arg(entry_count_text(failed_folder_->below), shown(failed_folder_->destination)));
    }
    failed_folder_.reset();
}

void ExtractWorker::emit_entry_status(const ExtractItemInfo& item)
{
    if (status_followed())
        emit status_updated(ExtractLabel::writing_text(current_progress, extract_info.total_items, shown(item.name)));
    if (label_followed()) show_on_label(label_->writing(current_index_, shown(item.name)));
}

void ExtractWorker::show_on_label(const std::optional<QString>& text)
{
    if (text) emit label_updated(*text);
}

template <class Prepare>
safe_files::WrittenFile ExtractWorker::place_file(const Destination& destination, bool keep_existing_mode,
                                                  const Prepare& prepare)
{
    std::optional<safe_files::PendingFile> pending;
    bool filled_ahead = false;
    look_ahead_->with_descriptors([&] {
        const int folder = folders_.open(destination.folder);
        pending = look_ahead_->take_file(current_index_, folder, [this] { report_long_entry(); });
        filled_ahead = pending.has_value();
        if (!filled_ahead) pending = prepare(folder);
    });
    // A stop that came while the entry waited for its file ends the entry as
    // it would have ended its read: nothing is placed.
    if (should_stop) throw isolib::OperationCancelled();
    // Where files go ahead, the closing of a file placed goes on a writing
    // thread too; its failure comes at the end.
    std::optional<safe_files::LinkedFile> still_open;
    const safe_files::WrittenFile written =
        pending->place(destination.name, destination.path, keep_existing_mode, filled_ahead ? &still_open : nullptr);
    if (still_open) look_ahead_->close_later(std::move(*still_open), current_index_);
    return written;
}

void ExtractWorker::_handle_original_item(const ExtractItemInfo& item)
{
    try {
        const Destination& destination = destinations_.at(current_index_);
        emit_entry_status(item);
        if (is_file(item)) {
            const safe_files::WrittenFile written = place_file(destination, true, [&](int folder) {
                if (!iso_handler) fail(QStringLiteral("No image is open"));
                if (sources_.found(current_index_)) return fill_file(current_index_, folder);
                return iso_handler->prepare_extracted_file(item.path, folder, destination.path,
                                                           transfer_control(current_index_), &disk_);
            });
            _update_progress(destination.path, written.size);
        } else {
            look_ahead_->enter_folder(current_index_);
        }
    } catch (...) {
        if (!should_stop)
            logger().error(QStringLiteral("Failed to extract ISO item ") + shown(item.path) + QStringLiteral(": ") +
                           current_error_text());
        throw;
    }
}

void ExtractWorker::_handle_added_item(const ExtractItemInfo& item)
{
    try {
        const Destination& destination = destinations_.at(current_index_);
        emit_entry_status(item);
        if (item.type == QLatin1String("folder")) {
            logger().info(QStringLiteral("Creating folder: ") + shown(destination.path));
            look_ahead_->enter_folder(current_index_);
            if (item.is_created) logger().info(QStringLiteral("Ensuring empty folder is created: ") + shown(destination.path));
            return;
        }
        // The copy keeps the source's permissions (set-id bits aside), as a copy from disk does.
        const safe_files::WrittenFile written = place_file(destination, false, [&](int folder) {
            if (std::error_code missing; !fs::exists(local_path(item.path), missing)) {
                const QString message = QStringLiteral("Source file does not exist: ") + shown(item.path);
                logger().error(message);
                fail(message);
            }
            return fill_file(current_index_, folder);
        });
        _update_progress(destination.path, written.size);
    } catch (...) {
        if (!should_stop)
            logger().error(QStringLiteral("Failed to copy added item ") + shown(item.path) + QStringLiteral(": ") +
                           current_error_text());
        throw;
    }
}

void ExtractWorker::_update_progress(const QString& file_path, qint64 size)
{
    (void)file_path;  // its size was read through the descriptor it was written by
    processed_size += size;
}

void ExtractWorker::report_work()
{
    const int percent = work_.percent();
    if (percent <= reported_percent_ || should_stop) return;
    reported_percent_ = percent;
    last_update_time = now_seconds();
    emit work_progress_updated(percent);
}

void ExtractWorker::report_long_entry()
{
    report_work();
    // The bar moves with the data of the entries filled ahead too: the label
    // follows it to the entry it has reached, once this one has taken a
    // while, and counts the entries before that one done, as the bar does.
    if (!label_followed() || should_stop || now_seconds() - entry_started_ < kLongEntry) return;
    const int reached = work_.entry_reached();
    if (reached <= current_index_) return;
    show_on_label(label_->writing(reached, shown(extract_info.items.at(reached).name)));
}

void ExtractWorker::count_bytes(std::uint64_t bytes, int index)
{
    work_.add_bytes(bytes, index);
    if (std::this_thread::get_id() == run_thread_) report_long_entry();
}

std::function<void(std::uint64_t)> ExtractWorker::byte_counter(int index)
{
    return [this, index](std::uint64_t bytes) { count_bytes(bytes, index); };
}

isolib::TransferControl ExtractWorker::transfer_control(int index)
{
    isolib::TransferControl control;
    control.cancel = &should_stop;
    control.progress = [this, index, counted = std::uint64_t(0)](std::uint64_t done, std::uint64_t) mutable {
        if (done > counted) count_bytes(done - counted, index);
        counted = done;
    };
    control.temporary_file = interrupt_cleanup::track_temporary_file;
    return control;
}

safe_files::PendingFile ExtractWorker::fill_file(int index, int folder)
{
    // Only read here: the entry, its destination and its source stay as they
    // are for the whole run, and a fill ahead runs while the worker waits
    // for it.
    return sources_.fill(index, folder, destinations_.known(index).path, transfer_control(index), byte_counter(index),
                         &disk_);
}
