// The progress window under the offscreen platform: what the bar shows, how
// it closes, and that it stays until the operation's thread has finished.
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <cmath>
#include <limits>

#include "workers/ProgressWindow.h"

// Drives a progress window as an operation and a user would, by emitting its own signals, pressing
// keys and clicking, and reads the result from its widgets and dialog code. Without a thread to
// wait for, a request to close takes effect at once, so those tests check right after it. With a
// running thread the first request only fixes the result; the window closes after the thread's end
// has been delivered through the event loop and no hold is left. The order of requests, thread end
// and event processing is therefore part of what the later tests check.
class ProgressWindowTest : public QObject {
    Q_OBJECT

private slots:
    void a_new_window_is_set_up_and_starts_at_zero()
    {
        ProgressWindow window(QStringLiteral("Saving ISO"));
        QCOMPARE(window.windowTitle(), QStringLiteral("Saving ISO"));
        QCOMPARE(window.size(), QSize(480, 160));
        // Equal minimum and maximum mean that the user cannot resize the window.
        QCOMPARE(window.minimumSize(), window.maximumSize());
        QCOMPARE(window.windowModality(), Qt::ApplicationModal);
        QCOMPARE(window.cancel_button->text(), QStringLiteral("Cancel"));
        QCOMPARE(window.cancel_button->width(), 80);

        // start() shows the window and returns, unlike a dialog's exec(), so the checks below run
        // while it is open.
        window.start();
        QVERIFY(window.isVisible());
        QCOMPARE(window.progress_bar->value(), 0);
        QCOMPARE(window.operation_label->text(), QStringLiteral("Preparing..."));
        QVERIFY(window.cancel_button->isEnabled());
    }

    // Fractions are cut off, not rounded: 99.95 shows 99, so a full bar means that 100 really
    // came. Larger values stop at 100.
    void the_bar_shows_at_most_99_until_100_arrives_data()
    {
        QTest::addColumn<double>("percent");
        QTest::addColumn<int>("shown");
        QTest::newRow("0") << 0.0 << 0;
        QTest::newRow("1.5") << 1.5 << 1;
        QTest::newRow("42.7") << 42.7 << 42;
        QTest::newRow("98.99") << 98.99 << 98;
        QTest::newRow("99.95") << 99.95 << 99;
        QTest::newRow("100") << 100.0 << 100;
        QTest::newRow("250") << 250.0 << 100;
        // Not a number (a division by a zero total): the bar keeps its value.
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << 37;
        QTest::newRow("inf") << std::numeric_limits<double>::infinity() << 37;
    }
    void the_bar_shows_at_most_99_until_100_arrives()
    {
        QFETCH(double, percent);
        QFETCH(int, shown);
        ProgressWindow window(QStringLiteral("t"));
        window.start();
        // Sets a value that differs from the 0 of a new window, so that a bar that kept its value
        // can be told from one that was reset.
        emit window.progress_updated(37, QStringLiteral("before"));
        emit window.progress_updated(percent, QStringLiteral("after"));
        QCOMPARE(window.progress_bar->value(), shown);
        // The text is replaced even where the percent is not a number and the bar stays put.
        QCOMPARE(window.operation_label->text(), QStringLiteral("after"));
    }

    void a_lower_percent_moves_the_bar_back_and_every_text_replaces_the_last()
    {
        ProgressWindow window(QStringLiteral("t"));
        window.start();
        emit window.progress_updated(80, QStringLiteral("far"));
        // An empty text counts as a text too: it clears the label instead of leaving "far" there.
        emit window.progress_updated(20, QString());
        QCOMPARE(window.progress_bar->value(), 20);
        QCOMPARE(window.operation_label->text(), QString());
    }

    // An entry named like markup shows as written, not as a heading.
    void status_text_is_shown_as_plain_text()
    {
        ProgressWindow window(QStringLiteral("t"));
        window.start();
        const QString text = QStringLiteral("Processing file/directory (1/2): \n<h1>BIG.txt");
        emit window.progress_updated(50, text);
        QCOMPARE(window.operation_label->text(), text);

        const int width = window.operation_label->width();
        // Gives the height that a label set up like the window's would need for this text in the
        // given format. Wrapping, font and minimum height must match the window's label, or the
        // heights would differ for reasons other than the format.
        const auto height_as = [&](Qt::TextFormat format) {
            QLabel label(text);
            label.setTextFormat(format);
            label.setWordWrap(true);
            label.setFont(window.operation_label->font());
            label.setMinimumHeight(40);
            return label.heightForWidth(width);
        };
        // Shows first that the height tells the two formats apart; if both came out equal, the
        // comparison below would pass for markup as well.
        QVERIFY(height_as(Qt::PlainText) != height_as(Qt::RichText));
        QCOMPARE(window.operation_label->heightForWidth(width), height_as(Qt::PlainText));
    }

    void cancel_disables_the_button_emits_once_and_rejects()
    {
        ProgressWindow window(QStringLiteral("t"));
        bool enabled_when_emitted = true;
        int cancels = 0;
        connect(&window, &ProgressWindow::operation_cancelled, this, [&] {
            ++cancels;
            // Read during the emission, since the button must already be disabled when listeners
            // hear of the cancel, not just once the click has been handled.
            enabled_when_emitted = window.cancel_button->isEnabled();
        });
        window.start();
        QTest::mouseClick(window.cancel_button, Qt::LeftButton);
        // The second click finds a disabled button in a closed window and must not count as
        // another cancel.
        QTest::mouseClick(window.cancel_button, Qt::LeftButton);
        QCOMPARE(cancels, 1);
        QVERIFY(!enabled_when_emitted);
        QVERIFY(!window.isVisible());
        QCOMPARE(window.result(), int(QDialog::Rejected));
    }

    void escape_and_the_close_box_act_as_cancel_data()
    {
        QTest::addColumn<bool>("by_escape");
        QTest::newRow("escape") << true;
        QTest::newRow("close box") << false;
    }
    // Both ways must emit the cancel signal once and reject, just as the button does; closing the
    // window without the signal would leave the operation unaware.
    void escape_and_the_close_box_act_as_cancel()
    {
        QFETCH(bool, by_escape);
        ProgressWindow window(QStringLiteral("t"));
        QSignalSpy cancelled(&window, &ProgressWindow::operation_cancelled);
        window.start();
        if (by_escape)
            QTest::keyClick(&window, Qt::Key_Escape);
        else
            window.close();
        QCOMPARE(cancelled.count(), 1);
        QVERIFY(!window.isVisible());
        QCOMPARE(window.result(), int(QDialog::Rejected));
    }

    void completion_accepts_and_failure_rejects_without_showing_the_text()
    {
        ProgressWindow done(QStringLiteral("t"));
        done.start();
        emit done.operation_completed();
        QVERIFY(!done.isVisible());
        QCOMPARE(done.result(), int(QDialog::Accepted));

        ProgressWindow failed(QStringLiteral("t"));
        failed.start();
        emit failed.operation_failed(QStringLiteral("disk full"));
        QVERIFY(!failed.isVisible());
        QCOMPARE(failed.result(), int(QDialog::Rejected));
        // The label still has its starting text: the failure's own text goes to whoever listens to
        // the signal, not into the window.
        QCOMPARE(failed.operation_label->text(), QStringLiteral("Preparing..."));
    }

    // The window of a running operation closes only when its thread ends,
    // with the result asked for first, and asks the thread to quit.
    void it_stays_until_the_thread_has_finished()
    {
        QThread thread;  // runs its event loop until asked to quit
        ProgressWindow window(QStringLiteral("t"));
        QSignalSpy cancelled(&window, &ProgressWindow::operation_cancelled);
        // The window is tied to the thread before the thread starts, so its end cannot be missed.
        window.hold_until_finished(&thread);
        thread.start();
        window.start();

        // The cancel is announced at once, although the window has to stay open; the later Escape
        // and close add no second one.
        QTest::keyClick(&window, Qt::Key_Escape);
        QCOMPARE(cancelled.count(), 1);
        emit window.operation_completed();  // too late: the cancel came first
        QTest::keyClick(&window, Qt::Key_Escape);
        window.close();
        QCOMPARE(cancelled.count(), 1);
        QVERIFY(!window.cancel_button->isEnabled());

        // wait() blocks this thread without running its event loop, so the news of the thread's
        // end is still queued when the next line finds the window visible. QTRY_VERIFY then
        // processes events, and the window closes.
        QVERIFY(thread.wait(5000));  // the deferred reject asked it to quit
        QVERIFY(window.isVisible());
        QTRY_VERIFY(!window.isVisible());
        QCOMPARE(window.result(), int(QDialog::Rejected));
    }

    // A hold keeps the window open past its thread's end, with the result
    // that came first, until it is released.
    void a_hold_keeps_it_open_past_the_thread_until_released()
    {
        QThread thread;
        ProgressWindow window(QStringLiteral("t"));
        window.hold_until_finished(&thread);
        // A second reason to stay open, independent of the thread: both must be gone before the
        // window closes.
        window.hold_open();
        thread.start();
        window.start();

        window.cancel_button->click();
        window.accept();  // too late: the cancel came first
        QVERIFY(thread.wait(5000));
        QCoreApplication::processEvents();  // the thread's end is taken: the hold still stands
        QVERIFY(window.isVisible());
        // Nothing else is pending by now, so the release itself closes the window, without another
        // turn of the event loop.
        window.release_hold();
        QVERIFY(!window.isVisible());
        QCOMPARE(window.result(), int(QDialog::Rejected));
    }

    void a_thread_that_has_already_finished_holds_nothing()
    {
        QThread thread;
        thread.start();
        thread.quit();
        QVERIFY(thread.wait(5000));
        ProgressWindow window(QStringLiteral("t"));
        // This thread will not report its end again; a window that waited for it would never
        // close. So accept() has to work immediately.
        window.hold_until_finished(&thread);
        window.start();
        window.accept();
        QVERIFY(!window.isVisible());
    }
};

// Widgets need a full QApplication, which this macro creates.
QTEST_MAIN(ProgressWindowTest)
#include "progress_window_test.moc"
