// Linked into a copy of the program for the start-up tests, and only there:
// reports on standard output how the program set itself up and when its main
// window is shown, and closes every window once shown when VARDEX_PROBE_CLOSE
// is set, so that the event loop ends the way a user's close ends it.
#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QStyle>
#include <QTimer>

#include <cstdio>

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
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(install_probe)
