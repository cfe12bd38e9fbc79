#include "workers/ExtractWorker.h"

#include <QDateTime>
#include <QScopeGuard>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "app/Logger.h"
#include "iso/EntryNames.h"
#include "iso/ISOHandler.h"
#include "iso/ImageNotes.h"
#include "iso/PathText.h"
#include "iso/SafeFiles.h"
#include "isolib/regular_file.h"
#include "workers/ErrorText.h"
#include "workers/FileWritePool.h"

namespace fs = std::filesystem;

namespace {
Logger& logger() { return get_logger(QStringLiteral("ExtractWorker")); }

fs::path local_path(const QString& path) { return fs::path(path_text::local_bytes(path)); }

[[noreturn]] void fail(const QString& text) { throw std::runtime_error(text.toStdString()); }

QString error_text(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// A name that can only ever name one entry inside its folder.
QString checked_name(const QString& name)
{
    if (!entry_names::unsafe_name_reason(name).isEmpty())
        fail(QStringLiteral("Unsafe name in the image: \"") + name + QLatin1Char('"'));
    return name;
}

// Copies a local file keeping its permissions and times into the folder
// `parent`. The copy appears under its name only when complete, so a failed
// copy leaves no half-written file.
safe_files::WrittenFile copy_keeping_times(const QString& source, int parent, const QString& name,
                                           const QString& destination)
{
    // A source that has become a FIFO or a device is never waited on.
    const isolib::RegularFile opened = isolib::open_regular_file(path_text::local_bytes(source));
    if (opened.error != 0)
        fail(QStringLiteral("Cannot read ") + source + QStringLiteral(": ") + error_text(opened.error));
    if (opened.not_regular) fail(QStringLiteral("Not a regular file: ") + source);
    const safe_files::UniqueFd from(opened.fd);
    const struct stat& source_stat = opened.status;

    return safe_files::write_file(parent, name, destination, [&](int to) {
        if (::lseek(from.get(), 0, SEEK_SET) != 0) fail(QStringLiteral("Cannot read ") + source);
        safe_files::copy_file_data(from.get(), to);
        ::fchmod(to, source_stat.st_mode & 07777);
        const timespec times[2] = {source_stat.st_atim, source_stat.st_mtim};
        ::futimens(to, times);
    });
}
// How many entries the files written ahead may run before the entry reported.
constexpr int kLookAhead = 64;
constexpr std::uintmax_t kLargestAddedFileAhead = 8U << 20;

bool is_file(const ExtractItemInfo& item) { return item.type == QLatin1String("file"); }
}  // namespace

ExtractWorker::ExtractWorker(std::shared_ptr<ISOHandler> handler, ExtractInfo info)
    : QObject(nullptr), iso_handler(std::move(handler)), extract_info(std::move(info))
{
    register_worker_meta_types();
}

QString ExtractWorker::destination_of(const ExtractItemInfo& item, const QString& target_dir)
{
    QStringList parts;
    if (!item.base_path.isEmpty()) parts.append(checked_name(item.base_path.section(QLatin1Char('/'), -1)));
    if (!item.relative_path.isEmpty())
        for (const QString& part : item.relative_path.split(QLatin1Char('/'))) parts.append(checked_name(part));
    if (is_file(item)) {
        // A file lands under its own name, never beside the target folder.
        if (!parts.isEmpty()) parts.removeLast();
        parts.append(checked_name(item.name));
    }
    if (parts.isEmpty()) return target_dir;
    const QString joined = parts.join(QLatin1Char('/'));
    return target_dir.endsWith(QLatin1Char('/')) ? target_dir + joined : target_dir + QLatin1Char('/') + joined;
}

void ExtractWorker::extract()
{
    FileWritePool pool(FileWritePool::default_threads());
    const auto let_go = qScopeGuard([&] {
        take_back_ahead(pool);
        folders_.clear();
    });
    try {
        int extracted = 0;
        QStringList failed_names;
        QStringList failures;
        const int total = extract_info.total_items;
        logger().info(QStringLiteral("Starting extraction to ") + extract_info.target_dir);
        logger().info(QStringLiteral("Total items to extract: ") + QString::number(total));
        // Files of the target folder itself may go ahead from the first entry
        // on; a target that cannot be opened here fails entry by entry.
        if (std::error_code missing; fs::is_directory(local_path(extract_info.target_dir), missing)) {
            try {
                folder_below_target(extract_info.target_dir);
            } catch (const std::exception&) {
            }
        }

        for (current_index_ = 0; current_index_ < extract_info.items.size(); ++current_index_) {
            const ExtractItemInfo& item = extract_info.items.at(current_index_);
            if (should_stop) {
                logger().info(QStringLiteral("Extract operation cancelled by user"));
                break;
            }
            look_ahead(pool, current_index_);
            try {
                emit status_updated(QStringLiteral("Extracting ") + item.name + QStringLiteral("..."));
                if (item.is_added)
                    _handle_added_item(item);
                else
                    _handle_original_item(item);
                ++current_progress;
                ++extracted;
                emit progress_updated(current_progress, total);
            } catch (...) {
                if (should_stop) break;  // the stop interrupted this entry
                const QString message =
                    QStringLiteral("Failed to extract ") + item.name + QStringLiteral(": ") + current_error_text();
                logger().error(message);
                failed_names.append(item.name);
                failures.append(message);
            }
        }

        if (should_stop) return;

        // What the image holds within the extraction but the document does
        // not: links and special files are skipped, unreadable folders fail.
        QStringList skipped;
        for (const ImageNote& note : extract_info.left_out) {
            if (note.kind != ImageNote::Kind::unreadable) {
                skipped.append(note.path + QStringLiteral(" (") + image_notes::left_out_kind(note) + QLatin1Char(')'));
                continue;
            }
            const QString message = QStringLiteral("Failed to extract ") + note.path +
                                    QStringLiteral(": the folder's entries could not be read from the image: ") +
                                    note.detail;
            logger().error(message);
            failed_names.append(note.path);
            failures.append(message);
        }

        QString summary = QStringLiteral("Extraction completed.\nTotal items: ") + QString::number(total) +
                          QStringLiteral("\nSuccessfully extracted: ") + QString::number(extracted) +
                          QLatin1Char('\n');
        if (!skipped.isEmpty())
            summary += QStringLiteral("Skipped items: ") + skipped.join(QStringLiteral(", ")) + QLatin1Char('\n');
        if (!failed_names.isEmpty()) summary += QStringLiteral("Failed items: ") + failed_names.join(QStringLiteral(", "));
        logger().info(summary);
        emit status_updated(summary);
        if (failures.isEmpty())
            emit extract_completed();
        else
            emit extract_error(summary + QStringLiteral("\n\n") + failures.join(QLatin1Char('\n')));
    } catch (...) {
        const QString message = QStringLiteral("Extract operation failed: ") + current_error_text();
        logger().error(message);
        emit extract_error(message);
    }
}

void ExtractWorker::emit_entry_status(const ExtractItemInfo& item)
{
    emit status_updated(QStringLiteral("Extracting items: (") + QString::number(current_progress) +
                        QLatin1Char('/') + QString::number(extract_info.total_items) +
                        QStringLiteral(")\nCurrent item: ") + item.name);
}

void ExtractWorker::_handle_original_item(const ExtractItemInfo& item)
{
    try {
        const QString destination = destination_of(item, extract_info.target_dir);
        emit_entry_status(item);
        if (is_file(item)) {
            std::optional<safe_files::WrittenFile> written = written_ahead(destination);
            if (!written) {
                if (!iso_handler) fail(QStringLiteral("No image is open"));
                const int folder = folder_below_target(path_text::local_parent(destination));
                written = iso_handler->extract_file_into(item.path, folder, path_text::local_name(destination),
                                                         destination, isolib::TransferControl{&should_stop, {}});
            }
            _update_progress(destination, written->size);
        } else {
            folder_below_target(destination);
        }
    } catch (...) {
        if (!should_stop)
            logger().error(QStringLiteral("Failed to extract ISO item ") + item.path + QStringLiteral(": ") +
                           current_error_text());
        throw;
    }
}

void ExtractWorker::_handle_added_item(const ExtractItemInfo& item)
{
    try {
        const QString destination = destination_of(item, extract_info.target_dir);
        emit_entry_status(item);
        if (item.type == QLatin1String("folder")) {
            logger().info(QStringLiteral("Creating folder: ") + destination);
            folder_below_target(destination);
            if (item.is_created) logger().info(QStringLiteral("Ensuring empty folder is created: ") + destination);
            return;
        }
        std::optional<safe_files::WrittenFile> written = written_ahead(destination);
        if (!written) {
            const int folder = folder_below_target(path_text::local_parent(destination));
            if (std::error_code missing; !fs::exists(local_path(item.path), missing)) {
                const QString message = QStringLiteral("Source file does not exist: ") + item.path;
                logger().error(message);
                fail(message);
            }
            written = copy_keeping_times(item.path, folder, path_text::local_name(destination), destination);
        }
        _update_progress(destination, written->size);
    } catch (...) {
        logger().error(QStringLiteral("Failed to copy added item ") + item.path + QStringLiteral(": ") +
                       current_error_text());
        throw;
    }
}

int ExtractWorker::folder_below_target(const QString& folder)
{
    const int held = folders_.reuse(folder);
    if (held >= 0) return held;
    // The target is the user's own choice; below it no existing link is
    // followed, so nothing can be written outside it.
    return folders_.keep(folder, safe_files::open_folder_below(extract_info.target_dir, folder));
}

void ExtractWorker::_update_progress(const QString& file_path, qint64 size)
{
    (void)file_path;  // its size was read through the descriptor it was written by
    const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    processed_size += size;
    if (now - last_update_time < 0.1) return;

    const qint64 total_size = extract_info.total_size();
    const double percent =
        total_size > 0 ? static_cast<double>(processed_size) / static_cast<double>(total_size) * 100 : 100.0;
    emit size_progress_updated(std::clamp(static_cast<int>(std::trunc(percent)), 0, 100));
    last_update_time = now;
}

void ExtractWorker::look_ahead(FileWritePool& pool, int index)
{
    next_ahead_ = std::max(next_ahead_, index);
    const int last = std::min<int>(int(extract_info.items.size()) - 1, index + kLookAhead);
    for (; next_ahead_ <= last; ++next_ahead_) {
        std::optional<Ahead> ahead = start_ahead(pool, extract_info.items.at(next_ahead_));
        if (!ahead) break;
        ahead_.emplace(next_ahead_, std::move(*ahead));
    }
}

std::optional<ExtractWorker::Ahead> ExtractWorker::start_ahead(FileWritePool& pool, const ExtractItemInfo& item)
{
    // Anything unusual is left to the entry's turn, which reports it.
    if (!is_file(item) || should_stop) return std::nullopt;
    try {
        const QString destination = destination_of(item, extract_info.target_dir);
        // Whether the folder is still at its path is asked at the entry's turn.
        Ahead ahead{{}, folders_.share(path_text::local_parent(destination)), path_text::local_name(destination)};
        if (!ahead.folder) return std::nullopt;
        const auto folder = ahead.folder;
        const QString name = ahead.name;
        if (item.is_added) {
            // A copy from disk cannot be stopped half-way: a large one waits
            // for its turn, so that a stop never waits for it.
            std::error_code unknown;
            const auto size = fs::file_size(local_path(item.path), unknown);
            if (unknown || size > kLargestAddedFileAhead) return std::nullopt;
            ahead.written = pool.submit([folder, name, destination, source = item.path] {
                return copy_keeping_times(source, folder->get(), name, destination);
            });
        } else {
            if (!iso_handler) return std::nullopt;
            ahead.written = pool.submit([folder, name, destination, source = iso_handler->file_source(item.path),
                                         this] {
                return write_image_file(source, folder->get(), name, destination,
                                        isolib::TransferControl{&should_stop, {}});
            });
        }
        return ahead;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<safe_files::WrittenFile> ExtractWorker::written_ahead(const QString& destination)
{
    const auto found = ahead_.find(current_index_);
    if (found == ahead_.end()) return std::nullopt;
    Ahead ahead = std::move(found->second);
    ahead_.erase(found);
    const safe_files::WrittenFile written = ahead.written.get();  // its failure is the entry's
    // The file was whole before the entry was announced; a stop that came
    // with the announcement ends the entry as it would have ended its read.
    if (should_stop) {
        safe_files::take_back(ahead.folder->get(), ahead.name, written);
        throw isolib::OperationCancelled();
    }
    // The folder it went into must still be the one at its path; else the
    // entry takes its turn as if nothing had been written ahead.
    if (folders_.reuse(path_text::local_parent(destination)) != ahead.folder->get()) {
        safe_files::take_back(ahead.folder->get(), ahead.name, written);
        return std::nullopt;
    }
    return written;
}

void ExtractWorker::take_back_ahead(FileWritePool& pool)
{
    pool.drop_waiting_and_finish();
    for (auto& [index, ahead] : ahead_) {
        try {
            safe_files::take_back(ahead.folder->get(), ahead.name, ahead.written.get());
        } catch (...) {
            // dropped before it began, or failed: nothing was written
        }
    }
    ahead_.clear();
}
