// How a worker's progress reaches its progress window: which reports the
// pacing shows at once, keeps or drops, and a slow run seen through the
// window, step by step.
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
// the test lets it go on (a long copy, the write).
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
        for (int i = 1; i <= 500; ++i)
            emit progress_updated(5 + i * 85.0 / 500, QString("Processing file/directory (%1/500): \nf%1").arg(i));
        go_on.acquire();  // the last entries
        emit progress_updated(90, "Creating ISO image...\nFinalizing structure");
        emit progress_updated(95, "Creating ISO image...\nWriting to disk");
        go_on.acquire();  // the write
        emit progress_updated(100, "Creating ISO image...\nCompleted successfully");
    }
};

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

    // The run as the window shows it: every step is on screen while the
    // worker spends its time there, and the flood of entries shows at a
    // pace, ending on the last entry.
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

        QTRY_COMPARE(window.operation_label->text(), QString("Creating ISO image...\nExtracting original files"));
        QCOMPARE(shown.first(), QString("Creating ISO image...\nInitializing"));
        worker.go_on.release();
        QTRY_COMPARE(window.operation_label->text(), QString("Processing file/directory (500/500): \nf500"));
        QCOMPARE(window.progress_bar->value(), 90);
        QVERIFY(shown.contains("Creating ISO image...\nBuilding file structure"));
        QVERIFY2(shown.size() < 200, qPrintable(QString::number(shown.size())));  // not every entry
        worker.go_on.release();
        QTRY_COMPARE(window.operation_label->text(), QString("Creating ISO image...\nWriting to disk"));
        QCOMPARE(window.progress_bar->value(), 95);
        worker.go_on.release();
        QTRY_COMPARE(window.progress_bar->value(), 100);

        thread.quit();
        thread.wait();
        worker.moveToThread(QThread::currentThread());
    }
};

QTEST_MAIN(ProgressForwardingTest)
#include "progress_forwarding_test.moc"
