// Vardex start-up: from the first instruction to the exit code.
//
// The settings are loaded with the program itself (the version text comes
// from version.txt beside the executable), before main() runs.

#include "app/Logger.h"
#include "app/MyMainWindow.h"
#include "app/Predefined.h"
#include "app/instance/SingleInstanceManager.h"
#include "app/logging/Traceback.h"
#include "app/platform/WindowFront.h"
#include "app/startup/Environment.h"
#include "app/startup/ImportFailure.h"
#include "app/startup/ModulePaths.h"
#include "app/startup/RemainingModules.h"
#include "app/startup/RuntimeInfo.h"
#include "app/startup/StartupMessage.h"
#include "workers/InterruptCleanup.h"

#include <QApplication>
#include <QIcon>
#include <QStyleFactory>

#include <cstdio>
#include <exception>

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;

// Steps 8 to 19: the instance check, the lock, the application and its
// window, and the event loop, whose result is the exit code.
int run_application(int& argc, char** argv, const Logger& logger)
{
    logger.info(QStringLiteral("Runtime: ") + runtime_description());
    logger.info(QStringLiteral("System: ") + system_description());

    SingleInstanceManager instance_manager;
    if (instance_manager.check_instance_running()) {
        // Another user's program on the port is left alone. It keeps the
        // port, so no instance can start: the user is told why (it is
        // logged already).
        if (!instance_manager.instance_belongs_to_user()) {
            startup_message::show_failure(argc, argv, instance_manager.refusal_text);
            return kExitFailure;
        }
        if (instance_manager.activate_existing_instance()) {
            logger.info(QStringLiteral("Activated existing instance"));
            return kExitSuccess;
        }
        logger.warning(QStringLiteral("Failed to activate existing instance, starting new instance"));
    }

    // An instance whose window has just closed frees the port in a moment.
    instance_manager.socket_lock = instance_manager.create_socket_lock_when_free();
    if (!instance_manager.socket_lock) {
        logger.error(QStringLiteral("Failed to create socket lock"));
        return kExitFailure;
    }
    if (!instance_manager.start_socket_listener()) {
        logger.error(QStringLiteral("Failed to start socket listener"));
        return kExitFailure;
    }

    QApplication app(argc, argv);
    // Once the window is closed this instance answers no launch: one that
    // asks now starts a window of its own.
    QObject::connect(&app, &QGuiApplication::lastWindowClosed, &app,
                     [&instance_manager] { instance_manager.stop_listening(); });
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QIcon app_icon(QStringLiteral(":/icons/main_icon"));
    QApplication::setWindowIcon(app_icon);
    QApplication::setApplicationName(Predefined::MAIN_TITLE);
    QApplication::setOrganizationName(Predefined::ORGANIZATION);

    MyMainWindow window;
    window.setWindowIcon(app_icon);
    window.show();
    const platform::FrontWindow front_target(&window);

    const int exit_code = QApplication::exec();
    // However the loop ended, the window is gone or going: answer no launch
    // while the document is freed.
    instance_manager.stop_listening();
    return exit_code;
}

}  // namespace

int main(int argc, char** argv)
{
    enter_program_folder_when_started_in_root();

    const Logger* logger = nullptr;
    try {
        set_startup_environment();
        interrupt_cleanup::install_handlers();
        setup_module_paths();
        setup_logging();
        logger = &get_logger(QStringLiteral("__main__"));
    } catch (...) {
        std::fputs((current_exception_traceback(std::source_location::current()) + '\n').toUtf8().constData(),
                   stderr);
        return kExitFailure;
    }

    try {
        load_remaining_modules();
    } catch (const std::exception& error) {
        return report_import_failure(QStringLiteral("Import module failed: ") + QString::fromUtf8(error.what()));
    } catch (...) {
        return report_import_failure(QStringLiteral("Import module failed: unknown error"));
    }

    try {
        return run_application(argc, argv, *logger);
    } catch (...) {
        logger->exception(QStringLiteral("Application error"));
        return kExitFailure;
    }
}
