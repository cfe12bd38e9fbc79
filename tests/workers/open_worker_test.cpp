// The open worker on its own thread with images built by our library: the
// records and progress it streams, a stop at each of its polls, and failure.
#include <QTemporaryDir>
#include <QTest>

#include "iso/ISOHandler.h"
#include "support/ImageFixtures.h"
#include "support/WorkerHarness.h"
#include "workers/OpenWorker.h"

namespace {
// Opens small built images with a real OpenWorker and turns what it emits into text lines, so that
// a whole run can be compared as one ordered list. record_all links the worker's signals to the
// log, open() then runs the worker to its end and returns the lines, and the tests compare them
// with a full list or a prefix of one. The images are built once before the tests and shared by
// them, while handler, worker and log are new for each open. Extra connections, such as those of
// stop_when, must be in place before the run starts.
void record_all(EventLog& log, OpenWorker& worker)
{
    log.record(&worker, &OpenWorker::item_created, [](const CreatedItemRecord& r) {
        if (r.is_root) return QStringLiteral("root ") + r.name;
        return QStringLiteral("item %1 %2 %3 %4").arg(r.type, r.name, r.path, r.parent_path);
    });
    log.record(&worker, &OpenWorker::progress_updated, progress_line);
    log.record(&worker, &OpenWorker::open_completed, [] { return QStringLiteral("completed"); });
    log.record(&worker, &OpenWorker::open_error, [](const QString& t) { return QStringLiteral("error ") + t; });
}

// Asks for a stop on the worker's thread right after the first emission of
// `signal` that `when` accepts: the moment a cancel could arrive.
template <class Signal, class When>
void stop_when(OpenWorker& worker, Signal signal, When when)
{
    // The lambda runs inside the emit, on the thread that emits, so the stop is set before the
    // worker takes its next step. Through a queue it would wait until open_iso had returned, when
    // there is nothing left to stop. The generic arguments let one helper serve signals of
    // differing signatures; `when` must accept the same ones.
    QObject::connect(&worker, signal, &worker, [&worker, when](auto... args) {
        if (when(args...)) worker.cancel();
    }, Qt::DirectConnection);
}

// The total is fixed at 4 because `image` has four entries below its root: A, x, y and b. The
// folder counts as an entry too.
const QString kLoading = QStringLiteral("Loading items... (%1/4)\nCurrent item: %2");
}  // namespace

class OpenWorkerTest : public QObject {
    Q_OBJECT

    QTemporaryDir scratch;
    QString image;        // A/{x,y}, b
    QString empty_image;  // nothing at all

    // `prepare` gets the worker after the log is connected and before it runs, so what it connects
    // sees the first emission as well.
    QStringList open(const QString& path, const std::function<void(OpenWorker&)>& prepare = {})
    {
        auto handler = std::make_shared<ISOHandler>();
        OpenWorker worker(OpenInfo{path, handler});
        EventLog log;
        record_all(log, worker);
        if (prepare) prepare(worker);
        run_and_wait(worker, &OpenWorker::open_iso);
        return log.lines;
    }

private slots:
    // A failed build ends here with the exception's text, and Qt Test then runs none of the tests
    // that need the images.
    void initTestCase()
    {
        try {
            write_tree(scratch.path() + "/tree", {{"A/x", "xx"}, {"A/y", "yyy"}, {"b", "b"}});
            image = scratch.path() + "/tree.iso";
            build_image(scratch.path() + "/tree", image);
            // The trailing slash asks for a folder without files, which lies beside `tree` and so
            // stays out of the first image.
            write_tree(scratch.path(), {{"empty/", {}}});
            empty_image = scratch.path() + "/empty.iso";
            build_image(scratch.path() + "/empty", empty_image);
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
    }

    void an_empty_image_sends_the_root_and_the_closing_steps()
    {
        // With no entries there is no loading line at all: the percent goes from 2 straight to 99.
        QCOMPARE(open(empty_image), (QStringList{
                                        progress_line(0, "Reading ISO image..."),
                                        progress_line(1, "Detecting ISO formats..."),
                                        progress_line(2, "Analyzing file structure..."),
                                        "root ROOT",
                                        progress_line(99, "Finalizing..."),
                                        progress_line(100, "Open completed"),
                                        "completed",
                                    }));
    }

    void entries_stream_in_pre_order_with_progress_after_their_contents()
    {
        // A folder is announced before its contents but counted after them, so A is third, behind
        // x and y. The entries share the span from 2 to 99 equally: 97 / 4 = 24.25 each, which
        // gives 26.25, 50.5, 74.75 and 99.
        QCOMPARE(open(image), (QStringList{
                                  progress_line(0, "Reading ISO image..."),
                                  progress_line(1, "Detecting ISO formats..."),
                                  progress_line(2, "Analyzing file structure..."),
                                  "root ROOT",
                                  "item folder A /A ///",
                                  "item file x /A/x /A",
                                  progress_line(26.25, kLoading.arg(1).arg("x")),
                                  "item file y /A/y /A",
                                  progress_line(50.5, kLoading.arg(2).arg("y")),
                                  progress_line(74.75, kLoading.arg(3).arg("A")),
                                  "item file b /b ///",
                                  progress_line(99, kLoading.arg(4).arg("b")),
                                  progress_line(99, "Finalizing..."),
                                  progress_line(100, "Open completed"),
                                  "completed",
                              }));
    }

    // `lines_sent` includes the progress line that sets off the stop. For 26.25 these are three
    // opening steps, the root, A, x and that progress: 7. Up to 74.75 come y, its progress and
    // A's: 10.
    void a_stop_ends_the_run_at_each_poll_data()
    {
        QTest::addColumn<double>("stop_at_percent");  // the progress after which the stop comes
        QTest::addColumn<int>("lines_sent");
        QTest::newRow("during the open") << 0.0 << 1;
        QTest::newRow("during format detection") << 1.0 << 2;
        QTest::newRow("during the walk, after x") << 26.25 << 7;
        QTest::newRow("during the walk, after A") << 74.75 << 10;
    }
    void a_stop_ends_the_run_at_each_poll()
    {
        QFETCH(double, stop_at_percent);
        QFETCH(int, lines_sent);
        // A full run serves as the reference: a stopped one must be an exact prefix of it, so
        // neither a completion nor an error may follow the stop.
        const QStringList full = open(image);
        const QStringList stopped = open(image, [&](OpenWorker& w) {
            // Comparing doubles with == works here since 26.25 and 74.75 are exact in binary; a
            // percent that never matched would let the run complete and fail the comparison.
            stop_when(w, &OpenWorker::progress_updated, [=](double p, const QString&) { return p == stop_at_percent; });
        });
        QCOMPARE(stopped, full.mid(0, lines_sent));
    }

    void a_file_that_is_no_image_fails_with_the_handlers_ready_text()
    {
        const QString junk = scratch.path() + "/junk.iso";
        // 70000 bytes reach past the 32768 at which an ISO 9660 image has its volume descriptors,
        // so the open fails on wrong content and not on a file that ends too early.
        write_tree(scratch.path(), {{"junk.iso", QByteArray(70000, 'j')}});
        const QStringList lines = open(junk);
        // Just the first step and the error: no root is sent before the image has been opened.
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], progress_line(0, "Reading ISO image..."));
        // The handler's ready text goes on as it stands: its head and its list once.
        QVERIFY2(lines[1].startsWith("error Failed to open ISO file:\n\n"), qPrintable(lines[1]));
        QCOMPARE(lines[1].count("Failed to open ISO file:"), 1);
        QCOMPARE(lines[1].count("Please verify:"), 1);
        QVERIFY(lines[1].endsWith("\n\nPlease verify:\n- The file is a valid ISO image\n- You have read permissions\n"
                                  "- The file is not corrupted"));
    }
};

// The worker needs no widgets, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(OpenWorkerTest)
#include "open_worker_test.moc"
