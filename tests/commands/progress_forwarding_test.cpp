// How a worker's progress reaches its progress window: which reports the
// pacing shows at once, keeps or drops, a slow run seen through the window,
// step by step, and the background add's stream taken in slices.
#include "commands/AddStream.h"
#include "commands/ProgressForwarding.h"

#include <QLabel>
#include <QProgressBar>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <chrono>

using namespace std::chrono_literals;

namespace {

const ProgressPacing::Clock::time_point kStart{};

ProgressPacing::Clock::time_point at(std::chrono::milliseconds offset) { return kStart + offset; }

// The texts that `pacing` shows for reports arriving at these times, with
// the kept one asked for at `end`: "text" when shown on arrival, "text@end"
// when shown as the kept report.
QStringList shown_texts(const QList<std::pair<int, QString>>& arrivals, int end, double percent = 50)
{
    ProgressPacing pacing;
    QStringList shown;
    for (const auto& [ms, text] : arrivals)
        if (const auto report = pacing.arrive({percent, text}, at(std::chrono::milliseconds(ms))))
            shown << report->text;
    if (const auto kept = pacing.take_due(at(std::chrono::milliseconds(end)))) shown << kept->text + "@end";
    return shown;
}

// Stands for a worker: reports its steps on its own thread, and waits where
// the test lets it go on (a long copy, the start of the build, the last
// entries, the write).
class SteppedWorker : public QObject {
    Q_OBJECT
public:
    QSemaphore go_on;

signals:
    void progress_updated(double percent, const QString& text);

public slots:
    void run()
    {
        emit progress_updated(0, "Creating ISO image...\nInitializing");
        emit progress_updated(2, "Creating ISO image...\nExtracting original files");
        go_on.acquire();  // the copy of the opened image
        emit progress_updated(5, "Creating ISO image...\nBuilding file structure");
        go_on.acquire();  // the new image started
        for (int i = 1; i <= 500; ++i)
            emit progress_updated(5 + i * 85.0 / 500, QString("Processing file/directory (%1/500): \nf%1").arg(i));
        go_on.acquire();  // the last entries
        emit progress_updated(90, "Creating ISO image...\nFinalizing structure");
        emit progress_updated(95, "Creating ISO image...\nWriting to disk");
        go_on.acquire();  // the write
        emit progress_updated(100, "Creating ISO image...\nCompleted successfully");
    }
};

// What the GUI side of an add stream did, one line per call; `turns` ends a
// turn of the event loop with "|".
struct StreamLog {
    QStringList lines;
    AddStreamTarget target()
    {
        return {.place = [this](const AddedItemRecord& record) { lines << "place " + record.name; },
                .show = [this](const ProgressReport& report) { lines << "show " + report.text; },
                .completed = [this] { lines << "completed"; },
                .ended = [this] { lines << "ended"; }};
    }
    QStringList turns(int count)
    {
        for (int turn = 0; turn < count; ++turn) {
            QCoreApplication::sendPostedEvents();  // one slice: the next is posted for the next turn
            lines << "|";
        }
        return std::exchange(lines, {});
    }
};

// An add of `total` entries, of which the worker hands over `entries` with
// a report each.
void hand_over(AddStream& stream, int entries)
{
    for (int i = 1; i <= entries; ++i) {
        AddedItemRecord record;
        record.name = QString::number(i);
        stream.entry(record);
        stream.report(i, QString::number(i));
    }
}

}  // namespace

class ProgressForwardingTest : public QObject {
    Q_OBJECT

private slots:
    void pacing_data()
    {
        using Arrivals = QList<std::pair<int, QString>>;
        QTest::addColumn<Arrivals>("arrivals");
        QTest::addColumn<int>("end");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("a quick step shows, the step after it waits for the interval")
            << Arrivals{{0, "init"}, {1, "extract"}, {2, "build"}} << 41 << QStringList{"init", "extract", "build@end"};
        QTest::newRow("the kept report waits for the whole interval")
            << Arrivals{{0, "init"}, {1, "extract"}, {2, "build"}} << 39 << QStringList{"init", "extract"};
        QTest::newRow("the same text is kept, the latest of it shown")
            << Arrivals{{0, "a"}, {5, "a"}, {10, "a"}} << 40 << QStringList{"a", "a@end"};
        QTest::newRow("after the interval every report shows")
            << Arrivals{{0, "a"}, {40, "a"}, {80, "a"}} << 200 << QStringList{"a", "a", "a"};
        QTest::newRow("a new text after an interval of the same one shows at once")
            << Arrivals{{0, "a"}, {40, "a"}, {41, "b"}} << 200 << QStringList{"a", "a", "b"};
        QTest::newRow("a flood of new texts: one early, the latest at the end")
            << Arrivals{{0, "1"}, {1, "2"}, {2, "3"}, {3, "4"}, {4, "5"}} << 41 << QStringList{"1", "2", "5@end"};
    }
    void pacing()
    {
        using Arrivals = QList<std::pair<int, QString>>;
        QFETCH(Arrivals, arrivals);
        QFETCH(int, end);
        QFETCH(QStringList, shown);
        QCOMPARE(shown_texts(arrivals, end), shown);
    }

    void pacing_shows_the_end_of_a_run_at_once_and_tells_when_the_kept_report_is_due()
    {
        ProgressPacing pacing;
        QVERIFY(pacing.arrive({10, "a"}, at(0ms)));
        QVERIFY(pacing.arrive({20, "b"}, at(1ms)));
        QVERIFY(!pacing.arrive({30, "c"}, at(2ms)));
        QCOMPARE(pacing.wait(at(11ms)), std::optional(30ms));
        QCOMPARE(pacing.arrive({100, "done"}, at(12ms))->percent, 100.0);
        QCOMPARE(pacing.wait(at(13ms)), std::nullopt);  // the end replaced what was kept
        QVERIFY(!pacing.take_due(at(100ms)));
    }

    // The GUI thread takes the add a slice at a time (a hundredth of 300
    // entries: 3), shows the report of the last entry taken after each, and
    // acts on the completion and the end of the run in their places: the
    // end always last, once every entry is placed.
    void the_add_stream_is_taken_in_slices_in_order()
    {
        QObject context;
        StreamLog log;
        const auto stream = AddStream::create(&context, 300, log.target());
        QCOMPARE(AddStream::slice_for(300), 3);
        hand_over(*stream, 7);
        stream->completed();
        stream->run_ended();
        QCOMPARE(log.turns(4), (QStringList{"place 1", "place 2", "place 3", "show 3", "|",  //
                                            "place 4", "place 5", "place 6", "show 6", "|",  //
                                            "place 7", "show 7", "completed", "ended", "|", "|"}));

        // A run that ends without completing; an entry whose report never
        // came is placed all the same.
        const auto failed = AddStream::create(&context, 300, log.target());
        hand_over(*failed, 1);
        failed->entry(AddedItemRecord{"lone", {}, {}, {}, {}, false});
        failed->run_ended();
        QCOMPARE(log.turns(1), (QStringList{"place 1", "place lone", "show 1", "ended", "|"}));

        // Discarded (the document goes away): nothing more is taken,
        // whatever comes later.
        const auto discarded = AddStream::create(&context, 300, log.target());
        hand_over(*discarded, 5);
        QCOMPARE(log.turns(1), (QStringList{"place 1", "place 2", "place 3", "show 3", "|"}));
        discarded->discard();
        hand_over(*discarded, 2);
        discarded->completed();
        discarded->run_ended();
        QCOMPARE(log.turns(2), (QStringList{"|", "|"}));
    }

    // The run as the window shows it: every step is on screen while the
    // worker spends its time there, and the flood of entries shows at a
    // pace, ending on the last entry. (A step that the worker leaves within
    // the interval of an early one may be passed over for a later report.)
    void a_slow_run_shows_each_of_its_steps_in_the_window()
    {
        ProgressWindow window("Saving ISO");
        QStringList shown;
        connect(&window, &ProgressWindow::progress_updated, &window,
                [&shown](double, const QString& text) { shown << text; });
        QThread thread;
        SteppedWorker worker;
        worker.moveToThread(&thread);
        forward_progress(&worker, &SteppedWorker::progress_updated, &window);
        connect(&thread, &QThread::started, &worker, &SteppedWorker::run);
        window.hold_until_finished(&thread);
        window.start();
        thread.start();
        // However the test ends, the worker runs to its end and its thread
        // is joined before either goes.
        const auto join = qScopeGuard([&] {
            worker.go_on.release(4);
            thread.quit();
            thread.wait();
        });

        QTRY_COMPARE(window.operation_label->text(), QString("Creating ISO image...\nExtracting original files"));
        QCOMPARE(shown.first(), QString("Creating ISO image...\nInitializing"));
        worker.go_on.release();
        QTRY_COMPARE(window.operation_label->text(), QString("Creating ISO image...\nBuilding file structure"));
        QCOMPARE(window.progress_bar->value(), 5);
        const qsizetype before_entries = shown.size();
        worker.go_on.release();
        QTRY_COMPARE(window.operation_label->text(), QString("Processing file/directory (500/500): \nf500"));
        QCOMPARE(window.progress_bar->value(), 90);
        const qsizetype entries_shown = shown.size() - before_entries;
        QVERIFY2(entries_shown < 200, qPrintable(QString::number(entries_shown)));  // not every entry
        worker.go_on.release();
        QTRY_COMPARE(window.operation_label->text(), QString("Creating ISO image...\nWriting to disk"));
        QCOMPARE(window.progress_bar->value(), 95);
        worker.go_on.release();
        QTRY_COMPARE(window.progress_bar->value(), 100);
    }

    // Work of the window's own thread (the reading back of a saved image)
    // shows its reports at once, and no report from before it shows later:
    // neither one still queued nor one kept for its interval.
    void a_report_shown_now_outdates_every_earlier_one()
    {
        ProgressWindow window("Saving ISO");
        const auto relay = ProgressRelay::create(&window);
        relay->report(90, "queued");
        relay->report(94, "queued");  // the same text within the interval: kept
        relay->show_now(96, "now");
        QCOMPARE(window.progress_bar->value(), 96);
        QCOMPARE(window.operation_label->text(), QString("now"));

        QTest::qWait(3 * int(ProgressPacing::kInterval.count()));  // what was queued or kept had its turn
        QCOMPARE(window.progress_bar->value(), 96);
        QCOMPARE(window.operation_label->text(), QString("now"));
        relay->report(100, "done");  // what comes later shows as ever
        QTRY_COMPARE(window.progress_bar->value(), 100);
    }
};

QTEST_MAIN(ProgressForwardingTest)
#include "progress_forwarding_test.moc"
