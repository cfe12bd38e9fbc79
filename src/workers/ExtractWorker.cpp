#include "workers/ExtractWorker.h"

#include <QDateTime>
#include <QHash>
#include <QMetaMethod>
#include <QScopeGuard>
#include <QVarLengthArray>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "app/Logger.h"
#include "iso/EntryNames.h"
#include "iso/ISOHandler.h"
#include "iso/ImageNotes.h"
#include "iso/PathText.h"
#include "iso/SafeFiles.h"
#include "isolib/regular_file.h"
#include "workers/ErrorText.h"
#include "workers/FileWritePool.h"
#include "workers/InterruptCleanup.h"

namespace fs = std::filesystem;

namespace {
Logger& logger() { return get_logger(QStringLiteral("ExtractWorker")); }

fs::path local_path(const QString& path) { return fs::path(path_text::local_bytes(path)); }

[[noreturn]] void fail(const QString& text) { throw std::runtime_error(text.toStdString()); }

QString error_text(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// A name that can only ever name one entry inside its folder.
QStringView checked_name(QStringView name)
{
    const bool plain = !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') &&
                       !name.contains(u'\\') && !name.contains(QChar(0));
    if (!plain && !entry_names::unsafe_name_reason(name.toString()).isEmpty())
        fail(QStringLiteral("Unsafe name in the image: \"") + name.toString() + QLatin1Char('"'));
    return name;
}

// Fills a copy of a local file, keeping its permissions and times, for the
// target `destination` in the folder `parent`; it takes its name when placed.
safe_files::PendingFile copy_keeping_times(const QString& source, int parent, const QString& destination,
                                           const isolib::TransferControl& control,
                                           const std::function<void(std::uint64_t)>& advanced)
{
    // A source that has become a FIFO or a device is never waited on.
    const isolib::RegularFile opened = isolib::open_regular_file(path_text::local_bytes(source));
    if (opened.error != 0)
        fail(QStringLiteral("Cannot read ") + source + QStringLiteral(": ") + error_text(opened.error));
    if (opened.not_regular) fail(QStringLiteral("Not a regular file: ") + source);
    const safe_files::UniqueFd from(opened.fd);
    const struct stat& source_stat = opened.status;

    return safe_files::prepare_file(
        parent, destination,
        [&](int to) {
            if (::lseek(from.get(), 0, SEEK_SET) != 0) fail(QStringLiteral("Cannot read ") + source);
            const std::int64_t copied = safe_files::copy_file_data(from.get(), to, source, destination, advanced);
            ::fchmod(to, source_stat.st_mode & 07777);
            const timespec times[2] = {source_stat.st_atim, source_stat.st_mtim};
            ::futimens(to, times);
            return copied;
        },
        control.temporary_file);
}
// How many entries the files and folders made ahead may run before the
// entry reported.
constexpr int kLookAhead = 128;
constexpr std::uintmax_t kLargestAddedFileAhead = 8U << 20;
// A batch handed to the writing threads ends at so many files or bytes:
// enough tiny files to be worth a hand-over, and a large file alone. The
// first batches after an entry that waited for its turn are smaller, so
// that the next file is soon there.
constexpr std::size_t kBatchFiles = 16;
constexpr std::uint64_t kBatchBytes = 256U << 10;
// Descriptors of placed files handed to a writing thread on their own once so
// many wait for a batch to take them.
constexpr std::size_t kMostPlacedOpen = 64;
// What handling one entry weighs against the bytes of file data moved: so
// much data costs about as much time as making a file or folder.
constexpr std::uint64_t kEntryWork = 16U << 10;
constexpr double kReportInterval = 0.1;  // seconds between two work reports

double now_seconds() { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

bool lies_below(const QString& path, const QString& folder)
{
    return path.size() > folder.size() && path.startsWith(folder) &&
           (folder.endsWith(QLatin1Char('/')) || path.at(folder.size()) == QLatin1Char('/'));
}

bool is_file(const ExtractItemInfo& item) { return item.type == QLatin1String("file"); }

// What was made ahead for the entry at `index`, taken from the front of
// `made` (which is in entry order), if anything was; what was made for
// entries before it is handed to `passed` as it goes.
template <class Made, class Passed>
std::optional<Made> take_in_turn(std::deque<Made>& made, int index, const Passed& passed)
{
    for (; !made.empty() && made.front().index < index; made.pop_front()) passed(made.front());
    if (made.empty() || made.front().index != index) return std::nullopt;
    std::optional<Made> taken(std::move(made.front()));
    made.pop_front();
    return taken;
}

// Whether two files go into one folder: below the same base, by the same
// relative folder.
bool in_one_folder(const ExtractItemInfo& a, const ExtractItemInfo& b)
{
    const auto folder_part = [](const QString& relative) {
        return QStringView(relative).left(std::max<qsizetype>(0, relative.lastIndexOf(QLatin1Char('/'))));
    };
    return a.base_path == b.base_path && a.relative_path.isEmpty() == b.relative_path.isEmpty() &&
           folder_part(a.relative_path) == folder_part(b.relative_path);
}
}  // namespace

ExtractWorker::ExtractWorker(std::shared_ptr<ISOHandler> handler, ExtractInfo info)
    : QObject(nullptr), iso_handler(std::move(handler)), extract_info(std::move(info))
{
    register_worker_meta_types();
}

QString ExtractWorker::destination_of(const ExtractItemInfo& item, const QString& target_dir)
{
    QVarLengthArray<QStringView, 16> parts;
    if (!item.base_path.isEmpty())
        parts.append(QStringView(item.base_path).mid(item.base_path.lastIndexOf(QLatin1Char('/')) + 1));
    if (!item.relative_path.isEmpty())
        for (const QStringView part : QStringView(item.relative_path).tokenize(u'/')) parts.append(part);
    for (const QStringView part : parts) checked_name(part);
    if (is_file(item)) {
        // A file lands under its own name, never beside the target folder.
        if (!parts.isEmpty()) parts.removeLast();
        parts.append(checked_name(item.name));
    }
    QString destination = target_dir;
    for (const QStringView part : parts) {
        if (!destination.endsWith(QLatin1Char('/'))) destination += QLatin1Char('/');
        destination += part;
    }
    return destination;
}

void ExtractWorker::extract()
{
    FileWritePool pool(FileWritePool::default_threads());
    const auto let_go = qScopeGuard([&] {
        drop_ahead(pool);
        folders_.clear();
    });
    const auto stopped = [this] {
        if (!extract_info.items.isEmpty()) logger().info(QStringLiteral("Extract operation cancelled by user"));
    };
    try {
        int extracted = 0;
        QStringList failed_names;
        const int total = extract_info.total_items;
        logger().info(QStringLiteral("Starting extraction to ") + extract_info.target_dir);
        logger().info(QStringLiteral("Total items to extract: ") + QString::number(total));
        status_followed_ = isSignalConnected(QMetaMethod::fromSignal(&ExtractWorker::status_updated));
        measure_work();
        // Files of the target folder itself may go ahead from the first entry
        // on; a target that cannot be opened here fails entry by entry.
        if (std::error_code missing; fs::is_directory(local_path(extract_info.target_dir), missing)) {
            try {
                folder_below_target(extract_info.target_dir);
            } catch (const std::exception&) {
            }
        }
        // Folders the listing could not read: made, as the document shows
        // them, but failed, since what they hold cannot be extracted.
        QHash<QString, const ImageNote*> unreadable;
        for (const ImageNote& note : extract_info.left_out)
            if (note.kind == ImageNote::Kind::unreadable) unreadable.insert(note.path, &note);
        const auto unreadable_text = [](const ImageNote& note) {
            return QStringLiteral("Failed to extract ") + note.path +
                   QStringLiteral(": the folder's entries could not be read from the image: ") + note.detail;
        };
        const auto add_failure = [&](const QString& name, const QString& message) {
            logger().error(message);
            failed_names.append(name);
            failures_.append(message);
        };

        for (current_index_ = 0; current_index_ < extract_info.items.size(); ++current_index_) {
            const ExtractItemInfo& item = extract_info.items.at(current_index_);
            if (should_stop) {
                stopped();
                return;
            }
            QString destination;
            try {
                destination = destination_at(current_index_).path;
            } catch (...) {
            }
            if (!destination.isEmpty() && below_failed_folder(destination)) {
                add_work(kEntryWork);
                continue;
            }
            look_ahead(pool, current_index_);
            try {
                if (status_followed()) emit status_updated(QStringLiteral("Extracting ") + item.name + QStringLiteral("..."));
                if (item.is_added)
                    _handle_added_item(pool, item);
                else
                    _handle_original_item(pool, item);
                if (const auto note = unreadable.find(item.path); !item.is_added && note != unreadable.end()) {
                    add_failure(item.path, unreadable_text(**note));
                    unreadable.erase(note);
                } else {
                    ++current_progress;
                    ++extracted;
                    add_work(kEntryWork);
                    emit progress_updated(current_progress, total);
                    continue;
                }
            } catch (...) {
                if (should_stop) {  // the stop interrupted this entry
                    stopped();
                    return;
                }
                add_failure(item.name, QStringLiteral("Failed to extract ") + item.name + QStringLiteral(": ") +
                                           current_error_text());
                // Nothing below a folder that could not be made can be written.
                if (item.type == QLatin1String("folder") && !destination.isEmpty())
                    failed_folder_ = FailedFolder{destination, failures_.size() - 1, 0};
            }
            add_work(kEntryWork);
        }
        close_failed_folder();

        if (should_stop) {
            stopped();
            return;
        }

        // What the image holds within the extraction but the document does
        // not: links and special files are skipped; a folder that could not
        // be read and is no entry of the list fails here.
        QStringList skipped;
        for (const ImageNote& note : extract_info.left_out) {
            if (note.kind != ImageNote::Kind::unreadable)
                skipped.append(note.path + QStringLiteral(" (") + image_notes::left_out_kind(note) + QLatin1Char(')'));
            else if (unreadable.contains(note.path))
                add_failure(note.path, unreadable_text(note));
        }

        QString summary = QStringLiteral("Extraction completed.\nTotal items: ") + QString::number(total) +
                          QStringLiteral("\nSuccessfully extracted: ") + QString::number(extracted) +
                          QLatin1Char('\n');
        if (!skipped.isEmpty())
            summary += QStringLiteral("Skipped items: ") + skipped.join(QStringLiteral(", ")) + QLatin1Char('\n');
        if (!failed_names.isEmpty()) summary += QStringLiteral("Failed items: ") + failed_names.join(QStringLiteral(", "));
        if (total > 0) emit work_progress_updated(work_percent());
        if (!skipped.isEmpty()) emit entries_skipped(skipped);
        logger().info(summary);
        emit status_updated(summary);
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
    if (lies_below(destination, failed_folder_->destination)) {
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
        logger().info(QStringLiteral("Not extracted: %1 %2 inside %3")
                          .arg(failed_folder_->below)
                          .arg(failed_folder_->below == 1 ? QStringLiteral("entry") : QStringLiteral("entries"),
                               failed_folder_->destination));
    }
    failed_folder_.reset();
}

const ExtractWorker::Destination& ExtractWorker::destination_at(int index)
{
    if (destinations_.size() != std::size_t(extract_info.items.size()))
        destinations_.assign(std::size_t(extract_info.items.size()), Destination());
    Destination& destination = destinations_.at(std::size_t(index));
    if (!destination.path.isEmpty()) return destination;
    const ExtractItemInfo& item = extract_info.items.at(index);
    if (is_file(item) && last_file_ && in_one_folder(item, *last_file_)) {
        // Files of one folder differ only in their own name.
        destination.name = checked_name(item.name).toString();
        destination.folder = last_file_folder_;
        destination.path = last_file_prefix_ + destination.name;
        return destination;
    }
    QString path = destination_of(item, extract_info.target_dir);
    destination.folder = path_text::local_parent(path);
    destination.name = path_text::local_name(path);
    destination.path = std::move(path);
    if (is_file(item)) {
        last_file_ = &item;
        last_file_folder_ = destination.folder;
        last_file_prefix_ = destination.path.left(destination.path.lastIndexOf(QLatin1Char('/')) + 1);
    }
    return destination;
}

void ExtractWorker::emit_entry_status(const ExtractItemInfo& item)
{
    if (!status_followed()) return;
    emit status_updated(QStringLiteral("Extracting items: (") + QString::number(current_progress) +
                        QLatin1Char('/') + QString::number(extract_info.total_items) +
                        QStringLiteral(")\nCurrent item: ") + item.name);
}

template <class Prepare>
safe_files::WrittenFile ExtractWorker::place_file(FileWritePool& pool, const Destination& destination,
                                                  bool keep_existing_mode, const Prepare& prepare)
{
    const int folder = folder_below_target(destination.folder);
    if (std::optional<Ahead> ahead = take_in_turn(ahead_, current_index_, [](Ahead&) {})) {
        safe_files::PendingFile pending = ahead->batch->take(ahead->position);  // its failure is the entry's
        // A stop that came while the entry waited for its file ends the
        // entry as it would have ended its read: nothing is placed.
        if (should_stop) throw isolib::OperationCancelled();
        // The folder it went into must still be the one at its path; else
        // the entry takes its turn as if nothing had been filled ahead.
        if (ahead->folder->get() == folder) {
            const safe_files::WrittenFile written =
                pending.place(destination.name, destination.path, keep_existing_mode, &placed_open_);
            if (placed_open_.size() >= kMostPlacedOpen) pool.submit(0, nullptr, std::exchange(placed_open_, {}));
            return written;
        }
    }
    safe_files::PendingFile pending = prepare(folder);
    if (should_stop) throw isolib::OperationCancelled();
    return pending.place(destination.name, destination.path, keep_existing_mode);
}

void ExtractWorker::_handle_original_item(FileWritePool& pool, const ExtractItemInfo& item)
{
    try {
        const Destination& destination = destination_at(current_index_);
        emit_entry_status(item);
        if (is_file(item)) {
            const safe_files::WrittenFile written = place_file(pool, destination, true, [&](int folder) {
                if (!iso_handler) fail(QStringLiteral("No image is open"));
                if (const auto& source = sources_.at(std::size_t(current_index_)))
                    return prepare_image_file(*source, folder, destination.path, transfer_control());
                return iso_handler->prepare_extracted_file(item.path, folder, destination.path, transfer_control());
            });
            _update_progress(destination.path, written.size);
        } else {
            enter_folder(destination);
        }
    } catch (...) {
        if (!should_stop)
            logger().error(QStringLiteral("Failed to extract ISO item ") + item.path + QStringLiteral(": ") +
                           current_error_text());
        throw;
    }
}

void ExtractWorker::_handle_added_item(FileWritePool& pool, const ExtractItemInfo& item)
{
    try {
        const Destination& destination = destination_at(current_index_);
        emit_entry_status(item);
        if (item.type == QLatin1String("folder")) {
            logger().info(QStringLiteral("Creating folder: ") + destination.path);
            enter_folder(destination);
            if (item.is_created) logger().info(QStringLiteral("Ensuring empty folder is created: ") + destination.path);
            return;
        }
        // The copy keeps the source's permissions, as a copy from disk does.
        const safe_files::WrittenFile written = place_file(pool, destination, false, [&](int folder) {
            if (std::error_code missing; !fs::exists(local_path(item.path), missing)) {
                const QString message = QStringLiteral("Source file does not exist: ") + item.path;
                logger().error(message);
                fail(message);
            }
            return copy_keeping_times(item.path, folder, destination.path, transfer_control(), byte_counter());
        });
        _update_progress(destination.path, written.size);
    } catch (...) {
        if (!should_stop)
            logger().error(QStringLiteral("Failed to copy added item ") + item.path + QStringLiteral(": ") +
                           current_error_text());
        throw;
    }
}

int ExtractWorker::folder_below_target(const QString& folder)
{
    const int held = folders_.reuse(folder);
    if (held >= 0) return held;
    // The target is the user's own choice; below it every folder is opened
    // in its parent, itself held (and still at its path), and no existing
    // link is followed, so nothing can be written outside it.
    const QString& target = extract_info.target_dir;
    if (!lies_below(folder, target)) return folders_.keep(folder, safe_files::open_folder_below(target, folder));
    const int parent = folder_below_target(path_text::local_parent(folder));
    return folders_.keep(folder, safe_files::open_subfolder(parent, path_text::local_name(folder), folder));
}

void ExtractWorker::_update_progress(const QString& file_path, qint64 size)
{
    (void)file_path;  // its size was read through the descriptor it was written by
    processed_size += size;
}

void ExtractWorker::measure_work()
{
    destinations_.clear();
    last_file_ = nullptr;
    std::uint64_t bytes = std::uint64_t(std::max<qint64>(0, extract_info.added_files_size));
    sources_.assign(std::size_t(extract_info.items.size()), std::nullopt);
    for (qsizetype i = 0; i < extract_info.items.size(); ++i) {
        const ExtractItemInfo& item = extract_info.items.at(i);
        if (item.is_added || !is_file(item) || !iso_handler || should_stop) continue;
        try {
            ImageFileSource source = iso_handler->file_source(item.path);
            bytes += source.data ? source.data->size() : 0;
            sources_[std::size_t(i)] = std::move(source);
        } catch (...) {
            // its turn reports the failure
        }
    }
    work_total_ = bytes + std::uint64_t(std::max(0, extract_info.total_items)) * kEntryWork;
}

int ExtractWorker::work_percent() const
{
    if (work_total_ == 0) return 100;
    const double share = double(work_done_.load(std::memory_order_relaxed)) / double(work_total_);
    return std::clamp(static_cast<int>(std::trunc(share * 100)), 0, 100);
}

void ExtractWorker::add_work(std::uint64_t amount)
{
    work_done_.fetch_add(amount, std::memory_order_relaxed);
    const double now = now_seconds();
    double last = last_update_time.load(std::memory_order_relaxed);
    if (now - last < kReportInterval || !last_update_time.compare_exchange_strong(last, now)) return;
    if (!should_stop) emit work_progress_updated(work_percent());
}

std::function<void(std::uint64_t)> ExtractWorker::byte_counter()
{
    return [this](std::uint64_t bytes) { add_work(bytes); };
}

isolib::TransferControl ExtractWorker::transfer_control()
{
    isolib::TransferControl control;
    control.cancel = &should_stop;
    control.progress = [this, counted = std::uint64_t(0)](std::uint64_t done, std::uint64_t) mutable {
        if (done > counted) add_work(done - counted);
        counted = done;
    };
    control.temporary_file = interrupt_cleanup::track_temporary_file;
    return control;
}

void ExtractWorker::look_ahead(FileWritePool& pool, int index)
{
    // The entry at `index` is filled at its turn, now, unless it went ahead.
    next_ahead_ = std::max(next_ahead_, index + 1);
    const int end = int(extract_info.items.size());
    const int window_end = std::min(end, index + kLookAhead + 1);
    while (next_ahead_ < window_end) {
        // Too little room left for a whole batch: the next calls have more.
        if (window_end - next_ahead_ < int(batch_files_) && window_end < end) return;
        // The files of the batch, each with its folder; a folder made ahead
        // on the way is passed over, its files join the batch.
        std::vector<int> files;
        std::vector<std::shared_ptr<const safe_files::UniqueFd>> folders;
        std::uint64_t bytes = 0;
        int at = next_ahead_;
        bool cut = false;  // at an entry that waits for its turn
        for (; at < window_end && files.size() < batch_files_ && bytes < kBatchBytes; ++at) {
            std::uint64_t size = 0;
            std::shared_ptr<const safe_files::UniqueFd> folder = ahead_folder(at, size);
            if (!folder) {
                if (make_folder_ahead(at)) continue;
                cut = true;
                break;
            }
            files.push_back(at);
            folders.push_back(std::move(folder));
            bytes += size;
        }
        if (!files.empty()) {
            const auto batch = pool.submit(
                files.size(),
                [this, files, folders](std::size_t position) { return fill_ahead(files[position], folders[position]->get()); },
                std::move(placed_open_));
            placed_open_.clear();
            for (std::size_t position = 0; position < files.size(); ++position)
                ahead_.push_back(Ahead{files[position], folders[position], batch, position});
        }
        next_ahead_ = at;
        batch_files_ = cut ? 1 : std::min(kBatchFiles, batch_files_ * 2);
        if (cut) return;
    }
}

std::shared_ptr<const safe_files::UniqueFd> ExtractWorker::open_folder_at(const QString& path) const
{
    if (std::shared_ptr<const safe_files::UniqueFd> in_use = folders_.share(path)) return in_use;
    for (auto made = ahead_folders_.rbegin(); made != ahead_folders_.rend(); ++made)
        if (made->path == path) return made->folder.folder();
    return nullptr;
}

bool ExtractWorker::make_folder_ahead(int index)
{
    const ExtractItemInfo& item = extract_info.items.at(index);
    if (is_file(item) || should_stop) return false;
    try {
        const Destination& destination = destination_at(index);
        std::shared_ptr<const safe_files::UniqueFd> parent = open_folder_at(destination.folder);
        if (!parent) return false;
        // Whatever stands at the name already is met at the entry's turn.
        struct stat standing {};
        const std::string name = path_text::local_bytes(destination.name);
        if (::fstatat(parent->get(), name.c_str(), &standing, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
            return false;
        safe_files::PendingFolder folder =
            safe_files::prepare_folder(std::move(parent), destination.path, interrupt_cleanup::track_temporary_folder);
        ahead_folders_.push_back(AheadFolder{index, destination.path, std::move(folder)});
        return true;
    } catch (...) {
        return false;
    }
}

void ExtractWorker::enter_folder(const Destination& destination)
{
    const auto drop = [this](AheadFolder& made) { dropped_folders_.push_back(std::move(made.folder)); };
    if (std::optional<AheadFolder> made = take_in_turn(ahead_folders_, current_index_, drop)) {
        // The folder it was made in is held open by it: the same descriptor
        // is the same folder, still at its path.
        const int parent = folder_below_target(destination.folder);
        if (parent == made->folder.parent() && made->folder.place(parent, destination.name)) {
            folders_.keep(destination.path, made->folder.folder());
            return;
        }
        drop(*made);
    }
    folder_below_target(destination.path);
}

std::shared_ptr<const safe_files::UniqueFd> ExtractWorker::ahead_folder(int index, std::uint64_t& bytes)
{
    const ExtractItemInfo& item = extract_info.items.at(index);
    // Anything unusual is left to the entry's turn, which reports it.
    if (!is_file(item) || should_stop) return nullptr;
    try {
        // Whether the folder is still at its path is asked at the entry's turn.
        std::shared_ptr<const safe_files::UniqueFd> folder = open_folder_at(destination_at(index).folder);
        if (!folder) return nullptr;
        if (item.is_added) {
            // A copy from disk cannot be stopped half-way: a large one waits
            // for its turn, so that a stop never waits for it.
            std::error_code unknown;
            const auto size = fs::file_size(local_path(item.path), unknown);
            if (unknown || size > kLargestAddedFileAhead) return nullptr;
            bytes = size;
        } else {
            const std::optional<ImageFileSource>& source = sources_.at(std::size_t(index));
            if (!source || !source->data) return nullptr;
            bytes = source->data->size();
        }
        return folder;
    } catch (...) {
        return nullptr;
    }
}

safe_files::PendingFile ExtractWorker::fill_ahead(int index, int folder)
{
    // Only read here: the entry, its destination and its source stay as they
    // are for the whole run, and the fill runs while this worker waits for it.
    const ExtractItemInfo& item = extract_info.items.at(index);
    const QString& destination = destinations_.at(std::size_t(index)).path;
    if (item.is_added) return copy_keeping_times(item.path, folder, destination, transfer_control(), byte_counter());
    return prepare_image_file(*sources_.at(std::size_t(index)), folder, destination, transfer_control());
}

void ExtractWorker::drop_ahead(FileWritePool& pool)
{
    pool.drop_waiting_and_finish();
    // Each file filled ahead goes with its batch: never placed, it is
    // dropped, and nothing at its name has changed. The folders made ahead
    // go after the files in them, the innermost first.
    ahead_.clear();
    placed_open_.clear();
    while (!ahead_folders_.empty()) ahead_folders_.pop_back();
    while (!dropped_folders_.empty()) dropped_folders_.pop_back();
}
