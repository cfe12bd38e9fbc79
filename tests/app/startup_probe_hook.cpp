// Linked into a copy of the program for the start-up tests, and only there:
// reports on standard output how the program set itself up and when its main
// window is shown, and closes every window once shown when VARDEX_PROBE_CLOSE
// is set, so that the event loop ends the way a user's close ends it. With
// VARDEX_PROBE_LINGER (milliseconds) the program stays that long after its
// window closed, as one that frees a large document does. A message box is
// reported and closed as the user would close it.
#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QMessageBox>
#include <QStyle>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

void report(const QString& text)
{
    std::fputs(("PROBE " + text + "\n").toUtf8().constData(), stdout);
    std::fflush(stdout);
}

class ShownWindowReporter : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (auto* box = qobject_cast<QMessageBox*>(watched); box && event->type() == QEvent::Show) {
            report(QStringLiteral("message box: ") + box->windowTitle() + " / " + box->text());
            QTimer::singleShot(0, box, [box] { box->accept(); });
            return false;
        }
        auto* window = qobject_cast<QMainWindow*>(watched);
        if (event->type() == QEvent::Show && window && window->isWindow() && !reported_) {
            reported_ = true;
            report(QStringLiteral("window shown: ") + window->windowTitle());
            report(QStringLiteral("application: ") + QApplication::applicationName() + " / " +
                   QApplication::organizationName() + " / " + QApplication::style()->name());
            if (qEnvironmentVariableIsSet("VARDEX_PROBE_CLOSE")) {
                QTimer::singleShot(0, qApp, [] { QApplication::closeAllWindows(); });
            }
        }
        return false;
    }

private:
    bool reported_ = false;
};

void install_probe()
{
    report(QStringLiteral("QT_LOGGING_RULES=") + qEnvironmentVariable("QT_LOGGING_RULES"));
    qApp->installEventFilter(new ShownWindowReporter(qApp));
    const int linger_ms = qEnvironmentVariableIntValue("VARDEX_PROBE_LINGER");
    if (linger_ms > 0) {
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [linger_ms] {
            report(QStringLiteral("window closed"));
            std::this_thread::sleep_for(std::chrono::milliseconds(linger_ms));
        });
    }
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(install_probe)
