#include "app/startup/StartupMessage.h"

#include "app/Predefined.h"
#include "ui/Dialogs.h"

#include <QApplication>
#include <QIcon>

#include <cstdlib>

namespace startup_message {
namespace {

// Whether an application can open windows here. On X11 and Wayland a
// desktop names its display; without one the toolkit would end the process.
bool can_show_windows()
{
    if constexpr (Predefined::OS == OSType::MACOS) return true;
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

}  // namespace

void show_failure(int& argc, char** argv, const QString& text)
{
    if (!can_show_windows()) return;
    QApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/main_icon")));
    QApplication::setApplicationName(Predefined::MAIN_TITLE);
    Dialogs::critical(nullptr, Predefined::MAIN_TITLE,
                      text + QStringLiteral("\n\n") + Predefined::MAIN_TITLE +
                          QStringLiteral(" cannot start while that program holds the port."));
}

}  // namespace startup_message
