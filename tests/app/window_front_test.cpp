// Bringing the window forward on request from another thread: a queued call
// that shows, raises and activates the registered window on the GUI thread.
#include "app/platform/WindowFront.h"

#include <QApplication>
#include <QMainWindow>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>

class WindowFrontTest : public QObject {
    Q_OBJECT

private slots:
    void request_without_a_window_is_refused()
    {
        QCOMPARE(request_from_another_thread(), false);
    }

    void request_shows_and_activates_the_window()
    {
        QMainWindow window;
        window.showMinimized();
        window.hide();
        const platform::FrontWindow front_target(&window);

        QCOMPARE(request_from_another_thread(), true);
        QVERIFY(!window.isVisible());  // nothing happens off the GUI thread
        QTRY_VERIFY(window.isVisible());
        QVERIFY(!window.isMinimized());
        QTRY_COMPARE(QApplication::activeWindow(), &window);
    }

    void queued_request_for_a_closed_window_is_dropped()
    {
        auto window = std::make_unique<QMainWindow>();
        {
            const platform::FrontWindow front_target(window.get());
            QCOMPARE(request_from_another_thread(), true);
        }
        window.reset();
        QTest::qWait(50);  // the queued call must not reach the deleted window
        QCOMPARE(request_from_another_thread(), false);
    }

private:
    static bool request_from_another_thread()
    {
        std::atomic<bool> result = false;
        std::thread listener([&result] { result = platform::bring_to_front(); });
        listener.join();
        return result;
    }
};

QTEST_MAIN(WindowFrontTest)
#include "window_front_test.moc"
