// The pool that moves file data on a few threads: every transfer runs once,
// the caller hears the exact byte count on its own thread, and a failure or a
// stop ends the run there, without starting what had not begun.
#include "transfer_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// An unlinked temporary file of `size` bytes.
class ScratchFile {
public:
    // dup keeps the nameless file open after fclose releases the stream; the destructor's close
    // then lets the system free it.
    explicit ScratchFile(std::size_t size)
    {
        FILE* f = std::tmpfile();
        fd_ = ::dup(::fileno(f));
        std::fclose(f);
        const std::vector<char> bytes(size, 'x');
        isolib::write_all(fd_, bytes.data(), bytes.size(), 0);
    }
    ~ScratchFile() { ::close(fd_); }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// The parameter is the number of transfers: one alone, and many that have to share the threads.
class Counts : public ::testing::TestWithParam<std::size_t> {};
INSTANTIATE_TEST_SUITE_P(TransferPool, Counts, ::testing::Values(std::size_t(1), std::size_t(500)));

TEST_P(Counts, EveryTransferRunsOnceAndTheLastReportIsExact)
{
    const std::size_t kCount = GetParam();
    constexpr std::size_t kBytes = 3000;
    const ScratchFile source(kBytes);
    const ScratchFile target(0);
    std::mutex mutex;
    std::multiset<std::size_t> ran;
    const std::thread::id caller = std::this_thread::get_id();
    std::uint64_t last = 0;
    isolib::TransferControl control;
    // Progress touches last without a lock because it is expected on the calling thread only; the
    // transfers below may run on several threads, so ran needs the mutex.
    control.progress = [&](std::uint64_t done, std::uint64_t total) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        EXPECT_GE(done, last);
        EXPECT_EQ(total, 7 + kCount * kBytes);
        last = done;
    };

    // Transfer i fills the 3000 bytes at i * 3000, so the targets do not overlap. The 7 stands for
    // bytes already done: with 500 transfers the reports end at 7 + 1,500,000 = 1,500,007.
    isolib::run_transfers(
        kCount,
        [&](std::size_t index, const isolib::CopyPacer& pacer) {
            isolib::copy_range(source.fd(), 0, kBytes, target.fd(), index * kBytes, pacer);
            const std::lock_guard lock(mutex);
            ran.insert(index);
        },
        control, 7, 7 + kCount * kBytes);

    EXPECT_EQ(last, 7 + kCount * kBytes);
    ASSERT_EQ(ran.size(), kCount);
    for (std::size_t i = 0; i < kCount; ++i) EXPECT_EQ(ran.count(i), 1U) << i;
    EXPECT_EQ(::lseek(target.fd(), 0, SEEK_END), off_t(kCount * kBytes));
}

// Transfer 3 throws while others sleep 50 microseconds each. Those already running may finish,
// hence a bound of 1000 out of 100,000 instead of an exact count.
TEST(TransferPool, TheFirstFailureReachesTheCallerAndNothingNewStartsAfterIt)
{
    std::atomic<std::size_t> started{0};
    const auto run = [&] {
        isolib::run_transfers(
            100000,
            [&](std::size_t index, const isolib::CopyPacer&) {
                ++started;
                if (index == 3) throw isolib::ImageLibraryInvalidInput("source 3 is gone");
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            },
            {}, 0, 0);
    };
    try {
        run();
        FAIL() << "no failure";
    } catch (const isolib::ImageLibraryInvalidInput& e) {
        EXPECT_STREQ(e.what(), "source 3 is gone");
    }
    EXPECT_LT(started.load(), 1000U);
}

// The second transfer to start raises the stop flag, and the copies, 4 MiB each, notice it through
// the pacer. The bound leaves room for one transfer per thread that had begun by then. All copies
// write to offset 0, as the contents do not matter here.
TEST(TransferPool, AStopEndsTheRunWithinAChunk)
{
    const ScratchFile source(4U << 20);
    const ScratchFile target(0);
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> started{0};
    isolib::TransferControl control;
    control.cancel = &stop;
    EXPECT_THROW(isolib::run_transfers(
                     1000,
                     [&](std::size_t, const isolib::CopyPacer& pacer) {
                         if (++started == 2) stop = true;
                         isolib::copy_range(source.fd(), 0, 4U << 20, target.fd(), 0, pacer);
                     },
                     control, 0, 0),
                 isolib::OperationCancelled);
    EXPECT_LE(started.load(), 2U + isolib::kMaxTransferThreads);
}

// With no transfers and 5 of 5 bytes done beforehand, the caller still gets its one final report.
TEST(TransferPool, NothingToMoveStillReportsOnce)
{
    int reports = 0;
    isolib::TransferControl control;
    control.progress = [&](std::uint64_t done, std::uint64_t total) {
        ++reports;
        EXPECT_EQ(done, 5U);
        EXPECT_EQ(total, 5U);
    };
    isolib::run_transfers(0, [](std::size_t, const isolib::CopyPacer&) { FAIL(); }, control, 5, 5);
    EXPECT_EQ(reports, 1);
}

}  // namespace
