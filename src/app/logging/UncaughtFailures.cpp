/*
 * Hooks into std::terminate and Qt's message handling so that fatal failures are logged before the
 * process ends. Installation stores the logging system in g_system and keeps the earlier handlers;
 * each hook reports through exception_hook() and then passes control on to the handler it
 * replaced.
 */
#include "app/logging/UncaughtFailures.h"

#include "app/logging/LoggingSystem.h"
#include "app/logging/PrintableText.h"
#include "app/logging/Traceback.h"

#include <QtGlobal>

#include <atomic>
#include <cstdio>

namespace {

// Not owned and never reset to null, so the system must outlive any failure that may still be
// reported.
std::atomic<LoggingSystem*> g_system = nullptr;
std::terminate_handler g_previous_terminate = nullptr;
QtMessageHandler g_previous_qt_handler = nullptr;

[[noreturn]] void on_terminate()
{
    // terminate can also be called with no exception in flight; then there is nothing to describe
    // and only the previous handler runs.
    if (LoggingSystem* system = g_system.load(); system && std::current_exception()) {
        exception_hook(*system, uncaught_exception_traceback(std::current_exception()));
    }
    if (g_previous_terminate) g_previous_terminate();
    std::abort();
}

void on_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (LoggingSystem* system = g_system.load(); system && type == QtFatalMsg) {
        exception_hook(*system, uncaught_exception_traceback(nullptr) + QStringLiteral("Qt fatal error: ") +
                                           printable_text(message));
    }
    if (g_previous_qt_handler) {
        g_previous_qt_handler(type, context, message);
    } else {
        std::fputs((qFormatLogMessage(type, context, message) + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
    }
}

}  // namespace

void exception_hook(LoggingSystem& system, const QString& traceback)
{
    system.log(QStringLiteral("root"), LogLevel::ERROR, QStringLiteral("Uncaught exception:"), traceback);
    std::FILE* errors = system.error_stream();
    // Written even when the root level is CRITICAL and log() drops the ERROR record.
    std::fputs((QStringLiteral("Uncaught exception:\n") + traceback + QLatin1Char('\n')).toUtf8().constData(), errors);
    std::fflush(errors);
}

void install_uncaught_failure_handlers(LoggingSystem& system)
{
    const bool first = g_system.exchange(&system) == nullptr;
    // Installing twice would store the hooks as their own predecessors, and they would call
    // themselves without end.
    if (!first) return;
    g_previous_terminate = std::set_terminate(on_terminate);
    g_previous_qt_handler = qInstallMessageHandler(on_qt_message);
}
