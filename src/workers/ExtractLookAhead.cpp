#include "workers/ExtractLookAhead.h"

#include <QScopeGuard>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/Logger.h"
#include "iso/PathText.h"
#include "workers/InterruptCleanup.h"

namespace {
Logger& logger() { return get_logger(QStringLiteral("ExtractLookAhead")); }

// How many entries the files and folders made ahead may run before the
// entry at its turn, where the limit on open files leaves room for it.
constexpr int kLookAhead = 128;
// A batch handed to the writing threads ends at so many files or bytes:
// enough tiny files to be worth a hand-over, and a large file alone. The
// first batches after an entry that waited for its turn are smaller, so
// that the next file is soon there.
constexpr std::size_t kBatchFiles = 16;
constexpr std::uint64_t kBatchBytes = 256U << 10;
// Files placed and still open, where the limit leaves room for them; half
// of them are handed to a writing thread on their own once so many wait for
// a batch to take them.
constexpr std::size_t kMostPlaced = 128;
// How long an entry waits for a descriptor to come free (limit_wait()), and the longest
// pause between two tries.
constexpr std::chrono::milliseconds kMostWait{30000};
constexpr std::chrono::milliseconds kLongestPause{100};

bool is_file(const ExtractItemInfo& item) { return item.type == QLatin1String("file"); }

// The mount the open folder `folder` lies on; none where the system does not tell.
std::optional<std::uint64_t> mount_of(int folder)
{
    struct statx on {};
    if (::statx(folder, "", AT_EMPTY_PATH, STATX_MNT_ID, &on) != 0 || !(on.stx_mask & STATX_MNT_ID)) return std::nullopt;
    return on.stx_mnt_id;
}

// What was made ahead for the entry at `index`, taken from the front of
// `made` (which is in entry order), if anything was; what was made for
// entries before it is handed to `passed` as it goes.
template <class Made, class Passed>
std::optional<Made> take_in_turn(std::deque<Made>& made, int index, const Passed& passed)
{
    while (!made.empty() && made.front().index < index) {
        Made passed_over = std::move(made.front());
        made.pop_front();
        passed(passed_over);
    }
    if (made.empty() || made.front().index != index) return std::nullopt;
    std::optional<Made> taken(std::move(made.front()));
    made.pop_front();
    return taken;
}
}  // namespace

ExtractLookAhead::ExtractLookAhead(const QList<ExtractItemInfo>& items, ExtractDestinations& destinations,
                                   TargetFolders& folders, safe_files::DiskFacts& disk, const std::atomic<bool>& stop,
                                   SizeAhead size_ahead, FillAhead fill, CloseFailed close_failed)
    : items_(items),
      destinations_(destinations),
      folders_(folders),
      disk_(disk),
      stop_(stop),
      size_ahead_(std::move(size_ahead)),
      fill_(std::move(fill)),
      close_failed_(std::move(close_failed)),
      pool_(FileWritePool::default_threads()),
      budget_(descriptor_budget(2 * FileWritePool::default_threads(), {kLookAhead, kMostPlaced})),
      most_wait_(kMostWait)
{
}

ExtractLookAhead::~ExtractLookAhead()
{
    drop_everything_held();
    remove_staging();
}

void ExtractLookAhead::drop_everything_held()
{
    pool_.drop_waiting_and_finish();
    // Each file filled ahead is dropped while its folder is held: nothing at
    // its name has changed. The folders made ahead go after the files in
    // them, the innermost first.
    for (Ahead& ahead : ahead_) drop_file(ahead);
    ahead_.clear();
    while (!ahead_folders_.empty()) ahead_folders_.pop_back();
    if (const std::function<void()> close = closing_of_placed()) close();
}

int ExtractLookAhead::staging_for(int index, int folder)
{
    std::call_once(staging_made_, [this] { make_staging(); });
    if (staging_.empty() || mount_of(folder) != staging_mount_) return -1;
    return staging_.at(std::size_t(index) % staging_.size()).folder()->get();
}

void ExtractLookAhead::make_staging()
{
    if (!target_) return;
    try {
        for (unsigned i = 0; i < FileWritePool::default_threads(); ++i)
            staging_.push_back(safe_files::prepare_folder(target_, folders_.target() + QStringLiteral("/.staging"),
                                                          interrupt_cleanup::track_temporary_folder));
        if (const std::optional<std::uint64_t> mount = mount_of(staging_.front().folder()->get()))
            staging_mount_ = *mount;
        else
            staging_.clear();
    } catch (...) {
        staging_.clear();
    }
}

void ExtractLookAhead::remove_staging() noexcept
{
    for (safe_files::PendingFolder& staging : staging_) {
        const int folder = staging.folder()->get();
        if (DIR* listing = ::fdopendir(::dup(folder))) {
            std::vector<std::string> names;
            while (const dirent* entry = ::readdir(listing))
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                    names.emplace_back(entry->d_name);
            ::closedir(listing);
            for (const std::string& name : names) ::unlinkat(folder, name.c_str(), 0);
        }
    }
    staging_.clear();  // each removed, now empty
}

void ExtractLookAhead::close_later(safe_files::LinkedFile file, int index)
{
    std::shared_ptr<const safe_files::UniqueFd> folder = folders_.share(destinations_.known(index).folder);
    if (!folder || folder->get() != file.folder() || open_placed_.load() >= budget_.placed) {
        file.close();  // its folder is not held here, or no more may stay open: closed now
        return;
    }
    placed_.push_back(Placed{std::move(file), std::move(folder), index});
    ++open_placed_;
    if (placed_.size() >= std::max<std::size_t>(1, budget_.placed / 2)) pool_.submit(0, nullptr, closing_of_placed());
}

std::function<void()> ExtractLookAhead::closing_of_placed()
{
    if (placed_.empty()) return {};
    return [placed = std::make_shared<std::vector<Placed>>(std::exchange(placed_, {})), report = close_failed_,
            &open = open_placed_] {
        for (Placed& file : *placed) {
            try {
                file.file.close();
            } catch (const std::exception& failure) {
                report(file.index, QString::fromUtf8(failure.what()));
            }
            --open;
        }
    };
}

void ExtractLookAhead::look_ahead(int index)
{
    // The entry at `index` is filled at its turn, now, unless it went ahead.
    next_ahead_ = std::max(next_ahead_, index + 1);
    const int end = int(items_.size());
    const int window_end = std::min(end, index + budget_.ahead + 1);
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
            std::shared_ptr<const safe_files::UniqueFd> folder = folder_ahead(at, size);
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
            // The target as open now is where the hidden folders of
            // staging_for() go: looked at once, before any batch.
            if (!std::exchange(target_looked_at_, true)) target_ = folders_.share(folders_.target());
            // The files placed go first, in a batch of their own: the worker
            // may fill a batch of files itself, never close them.
            if (std::function<void()> close = closing_of_placed()) pool_.submit(0, nullptr, std::move(close));
            const auto batch = pool_.submit(
                files.size(),
                [this, files, folders](std::size_t position) { return fill_(files[position], folders[position]->get()); });
            for (std::size_t position = 0; position < files.size(); ++position)
                ahead_.push_back(Ahead{files[position], folders[position], batch, position});
        }
        next_ahead_ = at;
        // A batch takes up to a quarter of what may go ahead.
        batch_files_ = cut ? 1 : std::min(std::clamp<std::size_t>(std::size_t(budget_.ahead) / 4, 1, kBatchFiles),
                                          batch_files_ * 2);
        if (cut) return;
    }
}

std::optional<safe_files::PendingFile> ExtractLookAhead::take_file(int index, int folder,
                                                                   const std::function<void()>& waiting)
{
    std::optional<Ahead> ahead = take_in_turn(ahead_, index, drop_file);
    if (!ahead) return std::nullopt;
    safe_files::PendingFile file;
    try {
        file = ahead->batch->take(ahead->position, waiting);  // its failure is the entry's
    } catch (const safe_files::SystemFailure& failure) {
        // No descriptor was left for it: the rest of the program holds more
        // than the budget thought. Less goes ahead from now on, and the file
        // is filled at its turn.
        if (!safe_files::out_of_descriptors(failure.error())) throw;
        tell_shortage();
        budget_.ahead /= 2;
        return std::nullopt;
    }
    // The folder it went into must still be the one at its path; else the
    // entry takes its turn as if nothing had been filled ahead.
    if (ahead->folder->get() != folder) return std::nullopt;
    return file;
}

void ExtractLookAhead::enter_folder(int index)
{
    const ExtractDestinations::Destination& destination = destinations_.at(index);
    const auto drop = [this](AheadFolder& passed) { drop_folder(passed); };
    if (std::optional<AheadFolder> made = take_in_turn(ahead_folders_, index, drop)) {
        // Not placed, it goes with what was filled in it, also when its
        // parent can no longer be opened at its path (moved away, a link
        // put there): a folder is removed only once its files are.
        auto drop_unplaced = qScopeGuard([&] { drop_folder(*made); });
        // The folder it was made in is held open by it: the same descriptor
        // is the same folder, still at its path.
        const int parent = folders_.open(destination.folder);
        if (parent == made->folder.parent() && made->folder.place(parent, destination.name, &disk_)) {
            drop_unplaced.dismiss();
            folders_.keep(destination.path, made->folder.folder());
            return;
        }
    }
    with_descriptors([&] { folders_.open(destination.path); });
}

bool ExtractLookAhead::make_room(int attempt, std::chrono::milliseconds& waited)
{
    if (stop_) return false;
    if (attempt == 0) {
        tell_shortage();
        let_go_ahead();
        return true;
    }
    if (waited_out_) return false;
    if (waited >= most_wait_) {
        waited_out_ = true;
        return false;
    }
    const std::chrono::milliseconds pause = std::min(kLongestPause, std::chrono::milliseconds(1L << std::min(attempt, 7)));
    std::this_thread::sleep_for(pause);
    waited += pause;
    return !stop_;
}

void ExtractLookAhead::tell_shortage()
{
    if (!std::exchange(told_shortage_, true))
        logger().warning(QStringLiteral("Too many open files: the extraction holds fewer files open ahead of its "
                                        "entries"));
}

void ExtractLookAhead::let_go_ahead()
{
    drop_everything_held();
    next_ahead_ = 0;
    batch_files_ = 1;
    budget_.ahead /= 2;
    budget_.placed /= 2;
}

std::shared_ptr<const safe_files::UniqueFd> ExtractLookAhead::folder_ahead(int index, std::uint64_t& bytes)
{
    // Anything unusual is left to the entry's turn, which reports it.
    if (!is_file(items_.at(index)) || stop_) return nullptr;
    try {
        // Whether the folder is still at its path is asked at the entry's turn.
        std::shared_ptr<const safe_files::UniqueFd> folder = open_folder_at(destinations_.at(index).folder);
        if (!folder) return nullptr;
        const std::optional<std::uint64_t> size = size_ahead_(index);
        if (!size) return nullptr;
        bytes = *size;
        return folder;
    } catch (...) {
        return nullptr;
    }
}

std::shared_ptr<const safe_files::UniqueFd> ExtractLookAhead::open_folder_at(const QString& path) const
{
    if (std::shared_ptr<const safe_files::UniqueFd> in_use = folders_.share(path)) return in_use;
    for (auto made = ahead_folders_.rbegin(); made != ahead_folders_.rend(); ++made)
        if (made->path == path) return made->folder.folder();
    return nullptr;
}

bool ExtractLookAhead::make_folder_ahead(int index)
{
    if (is_file(items_.at(index)) || stop_) return false;
    try {
        const ExtractDestinations::Destination& destination = destinations_.at(index);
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

void ExtractLookAhead::drop_file(Ahead& ahead) noexcept
{
    try {
        ahead.batch->take(ahead.position);  // and let go of at once
    } catch (...) {
        // it failed, or its batch was dropped: nothing was left
    }
}

void ExtractLookAhead::drop_folder(AheadFolder& made) noexcept
{
    const int folder = made.folder.folder()->get();
    // Its files are filled again at their turns, in the folder that stands
    // at its path then.
    std::erase_if(ahead_, [folder](Ahead& ahead) {
        if (ahead.folder->get() != folder) return false;
        drop_file(ahead);
        return true;
    });
    std::vector<AheadFolder> inside;
    for (auto it = ahead_folders_.begin(); it != ahead_folders_.end();) {
        if (it->folder.parent() != folder) {
            ++it;
            continue;
        }
        inside.push_back(std::move(*it));
        it = ahead_folders_.erase(it);
    }
    for (AheadFolder& inner : inside) drop_folder(inner);
    made.folder = safe_files::PendingFolder();  // removed, now empty
}
