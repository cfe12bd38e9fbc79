#include "workers/InterruptCleanup.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <unistd.h>
#include <unordered_map>

#include "isolib/isolib.h"

namespace interrupt_cleanup {
namespace {

// A slot goes free -> filling -> kept; the handler takes a kept slot
// (removing) and never gives it back, as the program is ending.
enum SlotState : int { kFree, kFilling, kKept, kRemoving };

struct Slot {
    std::atomic<int> state{kFree};
    bool is_folder = false;
    char path[PATH_MAX] = {};
};

// A save keeps two paths, an extraction one for each file or folder it has
// made ahead under a temporary name (at most its look-ahead of 128 entries
// and the batch under way); the rest leaves room for runs that overlap.
std::array<Slot, 320> slots;
// Where the search for a free slot starts: after the slot taken last.
std::atomic<std::size_t> next_free{0};

constexpr int kMaxFolderDepth = 1024;
constexpr int kRemovalRounds = 2;
constexpr long kPauseBetweenRounds = 20'000'000;  // nanoseconds
constexpr int kFolderAttempts = 3;  // a worker may still be adding files while the handler removes them

// The stop flags of the saves under way.
std::array<std::atomic<std::atomic<bool>*>, 8> stop_flags{};
static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// Set by the first interrupt, whose handler cleans up and ends the program:
// the program is ending. A repeated interrupt, handed to another thread
// while that handler runs, returns at once and changes nothing.
std::atomic<bool> ending{false};

// How many threads are between making a path and keeping it. The handler
// waits for them (a while at most) before it removes anything.
std::atomic<int> making{0};
constexpr int kMakingWaits = 200;
constexpr long kMakingWait = 10'000'000;  // nanoseconds

// How the handler waits for the work under way to stop before it removes
// anything: it looks every kWriterPoll whether the writers have let go of
// their temporaries, and gives up once none has for kQuietPolls looks in a
// row (a writer held up for long, or the thread the handler runs on), or
// after kMostPolls looks.
constexpr long kWriterPoll = 5'000'000;  // nanoseconds
constexpr int kQuietPolls = 40;
constexpr int kMostPolls = 600;

// Takes a free slot for `path`; -1 when none is left or the path is too long.
int take_slot(const std::string& path, bool is_folder)
{
    if (path.empty() || path.size() >= PATH_MAX) return -1;
    const std::size_t start = next_free.load(std::memory_order_relaxed);
    for (std::size_t n = 0; n < slots.size(); ++n) {
        const std::size_t i = (start + n) % slots.size();
        int expected = kFree;
        if (!slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
        next_free.store(i + 1, std::memory_order_relaxed);
        std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
        slots[i].is_folder = is_folder;
        slots[i].state.store(kKept, std::memory_order_release);
        return int(i);
    }
    return -1;
}

int keep(const std::string& path, bool is_folder)
{
    // Nothing new is made while the handler removes what there is: the
    // caller waits here for the end of the program.
    while (ending.load()) ::pause();
    return take_slot(path, is_folder);
}

// While it lives, this thread makes a path and keeps it: the interrupt
// signals wait for this thread, and the handler, running on another one,
// waits for the end of it.
class Making {
public:
    Making()
    {
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGINT);
        sigaddset(&signals, SIGTERM);
        ::pthread_sigmask(SIG_BLOCK, &signals, &previous_);
        making.fetch_add(1);
        if (!ending.load()) return;
        // The handler runs already: nothing is made, the program is ending.
        making.fetch_sub(1);
        ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
        for (;;) ::pause();
    }
    ~Making()
    {
        making.fetch_sub(1);
        ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    Making(const Making&) = delete;
    Making& operator=(const Making&) = delete;

private:
    sigset_t previous_{};
};

void give_back(int slot)
{
    if (slot < 0) return;
    int expected = kKept;
    slots[std::size_t(slot)].state.compare_exchange_strong(expected, kFree);
}

// ---- inside the signal handler: async-signal-safe calls only ----

bool is_dot_name(const char* name) { return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')); }

// Empties the folder open as `folder`. The listing buffer is shared by every
// level, so after a subfolder has been emptied and removed the listing of
// this folder starts again. A subfolder that stays gives up this folder.
void remove_contents(int folder, char* buffer, std::size_t size, int depth)
{
    for (bool restart = true; restart;) {
        restart = false;
        if (::lseek(folder, 0, SEEK_SET) < 0) return;
        ssize_t length = 0;
        while (!restart && (length = ::getdents64(folder, buffer, size)) > 0) {
            for (ssize_t at = 0; at < length;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
                at += entry->d_reclen;
                if (is_dot_name(entry->d_name)) continue;
                if (::unlinkat(folder, entry->d_name, 0) == 0) continue;
                if (::unlinkat(folder, entry->d_name, AT_REMOVEDIR) == 0) continue;
                if ((errno != ENOTEMPTY && errno != EEXIST) || depth >= kMaxFolderDepth) continue;
                char name[NAME_MAX + 1];
                std::memcpy(name, entry->d_name, std::strlen(entry->d_name) + 1);
                const int sub = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub < 0) return;
                remove_contents(sub, buffer, size, depth + 1);
                ::close(sub);
                if (::unlinkat(folder, name, AT_REMOVEDIR) != 0) return;
                restart = true;
                break;
            }
        }
    }
}

// How many paths are kept now.
int kept_count()
{
    int kept = 0;
    for (const Slot& slot : slots)
        if (slot.state.load() == kKept) ++kept;
    return kept;
}

// Lets the work under way stop, its stop flags set: a writer that sees its
// flag drops what it made ahead and lets go of it, and no writer meets a
// file taken away under it, nor reports that as a failure.
void wait_for_writers()
{
    int left = kept_count();
    for (int look = 0, quiet = 0; left > 0 && quiet < kQuietPolls && look < kMostPolls; ++look) {
        const timespec pause{0, kWriterPoll};
        ::nanosleep(&pause, nullptr);
        const int now = kept_count();
        quiet = now < left ? 0 : quiet + 1;
        left = now;
    }
}

void remove_folder(const char* path, char* buffer, std::size_t size)
{
    for (int attempt = 0; attempt < kFolderAttempts; ++attempt) {
        const int folder = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0) return;
        remove_contents(folder, buffer, size, 0);
        ::close(folder);
        if (::rmdir(path) == 0 || errno != ENOTEMPTY) return;
    }
}

void on_interrupt(int signal_number)
{
    if (ending.exchange(true)) return;
    const int saved_errno = errno;
    for (auto& flag : stop_flags)
        if (std::atomic<bool>* const stop = flag.load()) stop->store(true);
    for (int wait = 0; wait < kMakingWaits && making.load() > 0; ++wait) {
        const timespec pause{0, kMakingWait};
        ::nanosleep(&pause, nullptr);
    }
    wait_for_writers();
    alignas(dirent64) char buffer[4096];
    std::array<bool, slots.size()> taken{};
    // What is still kept is removed here. The other threads go on while this
    // one runs, but announce nothing new from now on. One that has just
    // announced a file may make it right after the first removal, so a
    // second one follows a moment later.
    for (int round = 0; round < kRemovalRounds; ++round) {
        if (round > 0) {
            const timespec pause{0, kPauseBetweenRounds};
            ::nanosleep(&pause, nullptr);
        }
        for (std::size_t i = 0; i < slots.size(); ++i) {
            int expected = kKept;
            if (slots[i].state.compare_exchange_strong(expected, kRemoving)) taken[i] = true;
            if (!taken[i]) continue;
            if (slots[i].is_folder) remove_folder(slots[i].path, buffer, sizeof buffer);
            else ::unlink(slots[i].path);
        }
    }
    errno = saved_errno;
    // Only now does the signal take its default course: it is blocked on
    // this thread until the handler returns, and then ends the program as it
    // would have. A repeated one from here on ends it at once, with nothing
    // left to remove.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    ::sigaction(signal_number, &default_action, nullptr);
    ::raise(signal_number);
}

}  // namespace

void install_handlers()
{
    // The handler stays in place while it runs: a second interrupt, which
    // the kernel hands to another thread, must not end the program in the
    // middle of the clean-up. The calls it breaks into on that thread go on.
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

Registration::Registration(const std::string& path, bool is_folder) : slot_(keep(path, is_folder)) {}

Registration::~Registration() { release(); }

Registration::Registration(Registration&& other) noexcept : slot_(other.slot_) { other.slot_ = -1; }

Registration& Registration::operator=(Registration&& other) noexcept
{
    if (this != &other) {
        release();
        slot_ = other.slot_;
        other.slot_ = -1;
    }
    return *this;
}

void Registration::release()
{
    give_back(slot_);
    slot_ = -1;
}

std::string make_kept_folder(std::string path_template, Registration& kept)
{
    const Making making_it;
    if (::mkdtemp(path_template.data()) == nullptr) throw std::system_error(errno, std::generic_category());
    kept = Registration(take_slot(path_template, true));
    return path_template;
}

StopFlag::StopFlag(std::atomic<bool>* flag)
{
    for (std::size_t i = 0; i < stop_flags.size(); ++i) {
        std::atomic<bool>* expected = nullptr;
        if (stop_flags[i].compare_exchange_strong(expected, flag)) {
            slot_ = int(i);
            return;
        }
    }
}

StopFlag::~StopFlag()
{
    if (slot_ >= 0) stop_flags[std::size_t(slot_)].store(nullptr);
}

namespace {
// The slots of the temporaries told by path, by kind and path: found again
// without reading the table. Never touched by the handler.
std::mutex tracked_mutex;
std::unordered_multimap<std::string, int> tracked;

void track(const std::string& path, bool exists, bool is_folder)
{
    std::string key = (is_folder ? "d" : "f") + path;
    if (exists) {
        // Nothing new is made once the program is ending: the making fails
        // as a stop does, and the writer goes on to let go of what it holds.
        if (ending.load()) throw isolib::OperationCancelled();
        const int slot = take_slot(path, is_folder);
        if (slot < 0) return;
        const std::lock_guard lock(tracked_mutex);
        tracked.emplace(std::move(key), slot);
        return;
    }
    int slot = -1;
    {
        const std::lock_guard lock(tracked_mutex);
        const auto found = tracked.find(key);
        if (found == tracked.end()) return;
        slot = found->second;
        tracked.erase(found);
    }
    give_back(slot);
}
}  // namespace

void track_temporary_file(const std::string& path, bool exists) { track(path, exists, false); }

void track_temporary_folder(const std::string& path, bool exists) { track(path, exists, true); }

}  // namespace interrupt_cleanup
