// The writing threads of an extraction: the files of a batch come back in
// order with their own failures, each as soon as it is filled; a batch no
// thread has begun is filled by whoever takes it (never waited for behind a
// busy thread), one who waits longer is called back meanwhile, and a dropped
// batch says so and still does what it was to do first.
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include "iso/PendingFile.h"
#include "iso/SafeFiles.h"
#include "workers/FileWritePool.h"

namespace {
// A file holding `text`, unnamed in the folder `folder`.
safe_files::PendingFile file_holding(int folder, const QByteArray& text)
{
    return safe_files::prepare_file(folder, QStringLiteral("/shown"), [&](int fd) {
        if (::write(fd, text.constData(), std::size_t(text.size())) != text.size()) throw std::runtime_error("write");
        return std::int64_t(text.size());
    });
}

// Stops a fill where it is called until the test lets it go on.
class Hold {
public:
    void stop_here()
    {
        reached_.set_value();
        released_.wait();
    }
    void wait_until_held() { reached_.get_future().wait(); }
    void let_go() { release_.set_value(); }

private:
    std::promise<void> reached_;
    std::promise<void> release_;
    std::shared_future<void> released_ = release_.get_future().share();
};

// The size of the file at `position` of `batch`, taken on another thread;
// nullopt when it was not there within ten seconds. `hold` is let go then.
std::optional<std::int64_t> taken_in_time(FileWritePool::Batch& batch, std::size_t position, Hold& hold)
{
    auto taken = std::async(std::launch::async, [&] { return batch.take(position).size(); });
    const bool in_time = taken.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    hold.let_go();
    const std::int64_t size = taken.get();
    return in_time ? std::optional<std::int64_t>(size) : std::nullopt;
}
}  // namespace

class FileWritePoolTest : public QObject {
    Q_OBJECT

    QTemporaryDir scratch;
    safe_files::UniqueFd folder;

private slots:
    void initTestCase() { folder = safe_files::open_folder(scratch.path()); }

    void files_come_back_in_order_each_with_its_own_failure()
    {
        FileWritePool pool(2);
        const auto batch = pool.submit(3, [this](std::size_t position) {
            if (position == 1) throw std::runtime_error("cannot fill the second");
            return file_holding(folder.get(), QByteArray::number(qulonglong(position)));
        });
        QCOMPARE(batch->take(2).size(), 1);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, batch->take(1));
        QCOMPARE(batch->take(0).size(), 1);
    }

    void a_file_is_taken_before_the_rest_of_its_batch_is_filled()
    {
        FileWritePool pool(1);
        Hold hold;
        const auto batch = pool.submit(2, [&](std::size_t position) {
            if (position == 1) hold.stop_here();
            return file_holding(folder.get(), position == 0 ? "first" : "second!");
        });
        hold.wait_until_held();
        QCOMPARE(taken_in_time(*batch, 0, hold), std::optional<std::int64_t>(5));  // not after the second
        QCOMPARE(batch->take(1).size(), 7);
    }

    void a_batch_no_thread_has_begun_is_filled_by_its_taker()
    {
        FileWritePool pool(1);
        Hold hold;
        // The one thread waits inside the first batch until let go.
        const auto first = pool.submit(1, [&](std::size_t) {
            hold.stop_here();
            return file_holding(folder.get(), "first");
        });
        hold.wait_until_held();
        const auto second = pool.submit(1, [this](std::size_t) { return file_holding(folder.get(), "second!"); });
        QCOMPARE(taken_in_time(*second, 0, hold), std::optional<std::int64_t>(7));  // not behind the busy thread
        QCOMPARE(first->take(0).size(), 5);
    }

    // The one who waits for a file still being filled hears about every
    // 0.1 s that it waits: time enough to report how the work goes.
    void one_who_waits_is_called_back_meanwhile()
    {
        FileWritePool pool(1);
        Hold hold;
        const auto batch = pool.submit(1, [&](std::size_t) {
            hold.stop_here();
            return file_holding(folder.get(), "late");
        });
        hold.wait_until_held();
        int calls = 0;
        const safe_files::PendingFile file = batch->take(0, [&] {
            if (++calls == 2) hold.let_go();
        });
        QCOMPARE(file.size(), 4);
        QVERIFY(calls >= 2);
    }

    // A batch dropped before any thread began it says so, and still does
    // what it was to do first (closing descriptors handed in with it).
    void a_dropped_batch_says_so_and_does_what_comes_first()
    {
        int handed = -1;
        {
            FileWritePool pool(1);
            std::promise<void> release;
            std::promise<void> busy;
            const auto running = pool.submit(1, [&](std::size_t) {
                busy.set_value();
                release.get_future().wait();
                return file_holding(folder.get(), "x");
            });
            busy.get_future().wait();
            auto closing = std::make_shared<safe_files::UniqueFd>(::open("/dev/null", O_RDONLY | O_CLOEXEC));
            handed = closing->get();
            const auto waiting = pool.submit(
                1, [this](std::size_t) { return file_holding(folder.get(), "y"); },
                [closing] { closing->close(); });
            std::thread go_on([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                release.set_value();
            });
            pool.drop_waiting_and_finish();
            go_on.join();
            QVERIFY_THROWS_EXCEPTION(std::future_error, waiting->take(0));
            QCOMPARE(running->take(0).size(), 1);
            QCOMPARE(::fcntl(handed, F_GETFD), -1);
        }
    }
};

QTEST_GUILESS_MAIN(FileWritePoolTest)
#include "file_write_pool_test.moc"
