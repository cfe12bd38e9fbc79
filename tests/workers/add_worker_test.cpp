// The add worker on its own thread: the order of hand-over, the progress
// texts and the stop request at each of its checks.
#include <QTest>

#include "support/WorkerHarness.h"
#include "workers/AddWorker.h"

namespace {
// Cutting off the last part gives the parent: "/A/B/c.txt" yields "/A/B". For "/d.txt" nothing
// remains, and "///" then stands for the root.
AddItemInfo entry(const QString& target_path, bool is_dir)
{
    const QString parent = target_path.section(QLatin1Char('/'), 0, -2);
    return {QStringLiteral("/local") + target_path, target_path, is_dir,
            parent.isEmpty() ? QStringLiteral("///") : parent};
}

// The total is taken from the list itself, so the percentages in the tests always end at 100.
AddInfo info_of(const QList<AddItemInfo>& items) { return {items, int(items.size()), 0, 0}; }

// Records everything the worker sends.
void record_all(EventLog& log, AddWorker& worker)
{
    // One arg() call with all the values replaces every marker in a single pass, so a percent sign
    // inside a path would not be taken for a marker.
    log.record(&worker, &AddWorker::item_added, [](const AddedItemRecord& r) {
        return QStringLiteral("added %1 %2 %3 %4 %5 %6")
            .arg(r.target_path, r.parent_path, r.source_path, r.name, r.type, r.is_dir ? "dir" : "file");
    });
    log.record(&worker, &AddWorker::progress_updated, progress_line);
    log.record(&worker, &AddWorker::add_completed, [] { return QStringLiteral("completed"); });
    log.record(&worker, &AddWorker::add_error, [](const QString& t) { return QStringLiteral("error ") + t; });
}

// Sets the stop flag on the worker's own thread right after the n-th
// emission of `signal`, as a cancel arriving at that moment would.
template <class Signal>
void stop_after(AddWorker& worker, Signal signal, int n)
{
    // The counter is shared with the lambda, which outlives this function and keeps the counter
    // alive as long as the connection exists.
    auto seen = std::make_shared<int>(0);
    // The direct connection runs the lambda inside the emission, so the flag is set before the
    // worker takes its next step. A queued call would have to wait for the event loop.
    QObject::connect(&worker, signal, &worker, [&worker, seen, n] {
        if (++*seen == n) worker.cancel();
    }, Qt::DirectConnection);
}

// "/d.txt" comes last here although it lies directly under the root, so the expected order differs
// from the input order.
const QList<AddItemInfo> kFourEntries{entry("/A", true), entry("/A/B", true), entry("/A/B/c.txt", false),
                                      entry("/d.txt", false)};
}  // namespace

class AddWorkerTest : public QObject {
    Q_OBJECT

private slots:
    void folders_come_before_their_contents_with_progress_per_entry()
    {
        AddWorker worker(info_of(kFourEntries));
        EventLog log;
        record_all(log, worker);
        run_and_wait(worker, &AddWorker::add_items);
        // Entries go by depth: "/A" and "/d.txt" first, then "/A/B", then its file. A parent
        // therefore exists before anything is put into it, and each entry is followed at once by
        // its own progress.
        QCOMPARE(log.lines, (QStringList{
                                "added /A /// /local/A A folder dir",
                                progress_line(25, "Adding items... (1/4)\nCurrent item: A"),
                                "added /d.txt /// /local/d.txt d.txt file file",
                                progress_line(50, "Adding items... (2/4)\nCurrent item: d.txt"),
                                "added /A/B /A /local/A/B B folder dir",
                                progress_line(75, "Adding items... (3/4)\nCurrent item: B"),
                                "added /A/B/c.txt /A/B /local/A/B/c.txt c.txt file file",
                                progress_line(100, "Adding items... (4/4)\nCurrent item: c.txt"),
                                "completed",
                            }));
        QCOMPARE(worker.add_info.items.first().target_path, QStringLiteral("/A"));  // its input stays as it was
    }

    void the_last_percent_is_exactly_100_and_nothing_empty_is_sent()
    {
        QList<AddItemInfo> seven;
        // 100 / 7 has no exact binary value, so steps that were added up could drift away from
        // 100.
        for (int i = 0; i < 7; ++i) seven << entry(QStringLiteral("/f%1").arg(i), false);
        AddWorker worker(info_of(seven));
        // The lambda takes only the first argument of the signal. It writes to a local variable
        // from the worker's thread, so the value is read only after run_and_wait() has returned.
        double last = 0;
        QObject::connect(&worker, &AddWorker::progress_updated, &worker, [&](double p) { last = p; },
                         Qt::DirectConnection);
        run_and_wait(worker, &AddWorker::add_items);
        QCOMPARE(last, 100.0);

        AddWorker empty(info_of({}));
        EventLog log;
        record_all(log, empty);
        run_and_wait(empty, &AddWorker::add_items);
        // With no entries there is neither progress nor an error, and completion is still
        // announced.
        QCOMPARE(log.lines, QStringList{"completed"});
    }

    void a_stop_is_seen_before_each_entry_and_after_the_last()
    {
        QList<AddItemInfo> five;
        for (int i = 1; i <= 5; ++i) five << entry(QStringLiteral("/f%1").arg(i), false);

        AddWorker before(info_of(five));
        EventLog nothing;
        record_all(nothing, before);
        // The stop is requested before the run begins, so add_items() must not clear the flag when
        // it starts.
        before.cancel();
        run_and_wait(before, &AddWorker::add_items);
        QCOMPARE(nothing.lines, QStringList());

        // Asked while the third entry is handled: its progress still follows.
        AddWorker during(info_of(five));
        EventLog three;
        record_all(three, during);
        stop_after(during, &AddWorker::item_added, 3);
        run_and_wait(during, &AddWorker::add_items);
        // Three entries with one progress report each make 6 lines; the check before the fourth
        // entry ends the run.
        QCOMPARE(three.lines.size(), 6);
        QCOMPARE(three.lines.last(), progress_line(60, "Adding items... (3/5)\nCurrent item: f3"));

        // Asked after the last entry: no completion.
        AddWorker after(info_of(five));
        EventLog all;
        record_all(all, after);
        // The fifth progress report is the last thing sent before completion, so only a check
        // after the loop can notice this stop.
        stop_after(after, &AddWorker::progress_updated, 5);
        run_and_wait(after, &AddWorker::add_items);
        // All five entries and their reports are there, 5 * 2 = 10, and only the completion is
        // withheld.
        QCOMPARE(all.lines.size(), 10);
        QVERIFY(!all.lines.contains("completed"));
    }

    void a_total_of_zero_never_gives_an_infinite_percent()
    {
        // One entry with a stated total of 0 would make a plain floating-point division infinite.
        AddWorker worker(AddInfo{{entry("/x", false)}, 0, 0, 0});
        double percent = -1;
        QObject::connect(&worker, &AddWorker::progress_updated, &worker, [&](double p) { percent = p; },
                         Qt::DirectConnection);
        run_and_wait(worker, &AddWorker::add_items);
        // Only finiteness is required; which percentage stands for such a total is left open.
        QVERIFY(qIsFinite(percent));
    }
};

// The worker needs an event loop but no windows, so a core application is enough and the test runs
// without a display.
QTEST_GUILESS_MAIN(AddWorkerTest)
#include "add_worker_test.moc"
