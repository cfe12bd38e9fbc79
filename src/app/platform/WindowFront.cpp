#include "app/platform/WindowFront.h"

#include "app/Predefined.h"

#include <QMetaObject>
#include <QWidget>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <system_error>

extern char** environ;

namespace platform {

namespace {

std::mutex g_mutex;
QWidget* g_window = nullptr;  // guarded by g_mutex; not owned

// The AppleScript that makes the process with this id frontmost.
std::string front_script(pid_t pid)
{
    return "\n"
           "                tell application \"System Events\"\n"
           "                    set frontmost of the first process whose unix id is " +
           std::to_string(pid) +
           " to true\n"
           "                end tell\n"
           "                ";
}

bool run_front_command()
{
    std::string program = "osascript";
    std::string option = "-e";
    std::string text = front_script(getpid());
    char* arguments[] = {program.data(), option.data(), text.data(), nullptr};
    pid_t child = 0;
    const int error = posix_spawnp(&child, program.c_str(), nullptr, nullptr, arguments, environ);
    if (error != 0) throw std::system_error(error, std::generic_category(), "cannot run osascript");
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

bool queue_front_request()
{
    std::lock_guard lock(g_mutex);
    if (!g_window) return false;
    // Posting is thread-safe, and the window is only touched on its own
    // thread; a call still queued when the window goes away is dropped.
    QMetaObject::invokeMethod(
        g_window,
        [window = g_window] {
            if (window->isMinimized()) window->showNormal();
            window->show();
            window->raise();
            window->activateWindow();
        },
        Qt::QueuedConnection);
    return true;
}

}  // namespace

FrontWindow::FrontWindow(QWidget* window)
{
    std::lock_guard lock(g_mutex);
    g_window = window;
}

FrontWindow::~FrontWindow()
{
    std::lock_guard lock(g_mutex);
    g_window = nullptr;
}

bool bring_to_front()
{
    if constexpr (Predefined::OS == OSType::MACOS) return run_front_command();
    return queue_front_request();
}

}  // namespace platform
