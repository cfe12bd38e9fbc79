/*
 * Prepares the process state that later start-up steps inherit: the working directory, the
 * environment variables and how SIGPIPE is handled. The directory changes only when it was "/",
 * and stays there if the program's folder cannot be found or entered.
 */
#include "app/startup/Environment.h"

#include "app/Predefined.h"
#include "app/platform/ExecutableFolder.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace {

struct Variable {
    const char* name;
    const char* value;
};

constexpr Variable kStartupVariables[] = {
    {"QT_LOGGING_RULES", "qt.tsm.debug=false;qt.imk.debug=false;qt.accessibility.debug=false"},
    {"QT_MAC_DISABLE_FOREGROUND_APPLICATION_TRANSFORM", "1"},
    {"OBJC_DISABLE_INITIALIZE_FORK_SAFETY", "YES"},
};

QString program_folder()
{
    const QString executable_folder = platform::executable_folder();
    if (executable_folder.isEmpty()) return {};
    if constexpr (Predefined::OS == OSType::MACOS) {
        // The executable lies in Contents/MacOS inside the bundle, so three steps up leave it:
        // /Applications/Vardex.app/Contents/MacOS gives /Applications.
        return QDir::cleanPath(executable_folder + QStringLiteral("/../../.."));  // beside Vardex.app
    }
    return executable_folder;
}

}  // namespace

void enter_program_folder_when_started_in_root()
{
    if (QDir::currentPath() != QDir::rootPath()) return;
    const QString folder = program_folder();
    if (folder.isEmpty()) return;
    if (chdir(QFile::encodeName(folder).constData()) != 0) {
        // Stay in "/": nothing is written there unless start-up fails.
    }
}

void set_startup_environment()
{
    for (const Variable& variable : kStartupVariables) setenv(variable.name, variable.value, 1);
    std::signal(SIGPIPE, SIG_IGN);
}
