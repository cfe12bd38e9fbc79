// Files filled ahead of their entries' turns: a fill that found no
// descriptor left is no failure of its entry (that entry is filled at its
// turn), whereas any other failure of a fill is its entry's. An entry at its
// turn waits for a descriptor rather than fail, but a shortage that outlasts
// one whole wait is not waited out again by every entry after it.
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>

#include "iso/PendingFile.h"
#include "iso/SystemFailure.h"
#include "workers/ExtractDestinations.h"
#include "workers/ExtractLookAhead.h"
#include "workers/TargetFolders.h"

class ExtractLookAheadTest : public QObject {
    Q_OBJECT

private slots:
    void a_fill_short_of_descriptors_is_left_to_its_turn_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("left_to_its_turn");
        QTest::newRow("no descriptor left in the process") << EMFILE << true;
        QTest::newRow("none left in the system") << ENFILE << true;
        QTest::newRow("disk full") << ENOSPC << false;
    }
    void a_fill_short_of_descriptors_is_left_to_its_turn()
    {
        QFETCH(int, error);
        QFETCH(bool, left_to_its_turn);
        QTemporaryDir target;
        QList<ExtractItemInfo> items;
        for (const QString name : {"a", "b", "c"}) items.append({name, "file", "/" + name, "", "/" + name, false, false});
        ExtractDestinations destinations(items, target.path());
        TargetFolders folders(target.path());
        const int folder = folders.open(target.path());
        safe_files::DiskFacts disk;
        const std::atomic<bool> stop{false};
        ExtractLookAhead ahead(
            items, destinations, folders, disk, stop, [](int) { return std::optional<std::uint64_t>(1); },
            [&](int index, int in) {
                if (index == 1)
                    throw safe_files::SystemFailure(QStringLiteral("Cannot write file: %1").arg(error),
                                                    isolib::FailureKind::other, error);
                return safe_files::prepare_file(in, target.filePath(items[index].name),
                                                [](int fd) { return std::int64_t(::write(fd, "x", 1)); });
            },
            [](int, const QString&) {});

        ahead.look_ahead(0);  // entries 1 and 2 go ahead
        std::optional<safe_files::PendingFile> second;
        try {
            second = ahead.take_file(1, folder, {});
            QVERIFY(left_to_its_turn);
            QVERIFY(!second);
        } catch (const safe_files::SystemFailure& failure) {
            QVERIFY(!left_to_its_turn);
            QCOMPARE(failure.error(), error);
        }
        const std::optional<safe_files::PendingFile> third = ahead.take_file(2, folder, {});
        QVERIFY(third);
        QCOMPARE(third->size(), 1);
    }

    void a_shortage_that_outlasts_a_wait_is_not_waited_out_again_data()
    {
        QTest::addColumn<int>("error");
        QTest::newRow("no descriptor left in the process") << EMFILE;
        QTest::newRow("none left in the system") << ENFILE;
    }
    void a_shortage_that_outlasts_a_wait_is_not_waited_out_again()
    {
        QFETCH(int, error);
        QTemporaryDir target;
        const QList<ExtractItemInfo> items{{"a", "file", "/a", "", "/a", false, false}};
        ExtractDestinations destinations(items, target.path());
        TargetFolders folders(target.path());
        safe_files::DiskFacts disk;
        const std::atomic<bool> stop{false};
        ExtractLookAhead ahead(
            items, destinations, folders, disk, stop, [](int) { return std::optional<std::uint64_t>(); },
            [](int, int) { return safe_files::PendingFile(); }, [](int, const QString&) {});
        ahead.limit_wait(std::chrono::milliseconds(50));

        // The tries of one entry whose step finds no descriptor `failing` times.
        const auto tries_of = [&](int failing) {
            int tries = 0;
            try {
                ahead.with_descriptors([&] {
                    if (++tries <= failing)
                        throw safe_files::SystemFailure(QStringLiteral("Cannot open: %1").arg(error),
                                                        isolib::FailureKind::other, error);
                });
            } catch (const safe_files::SystemFailure& failure) {
                if (failure.error() != error) throw;
                return -tries;  // failed after so many tries
            }
            return tries;
        };
        constexpr int kNever = 1 << 30;
        QVERIFY(tries_of(kNever) < -2);   // it waited, then failed
        QCOMPARE(tries_of(kNever), -2);   // after letting go once, it fails without the wait
        QCOMPARE(tries_of(kNever), -2);
        QCOMPARE(tries_of(1), 2);         // a descriptor came free after letting go
        QVERIFY(tries_of(kNever) < -2);   // so the next shortage is waited for again
    }
};

QTEST_GUILESS_MAIN(ExtractLookAheadTest)
#include "extract_look_ahead_test.moc"
