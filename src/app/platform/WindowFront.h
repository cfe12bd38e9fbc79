// Bringing the running instance to the front when a second launch asks for
// it. Called from the single-instance listener thread.
//
// macOS: runs `osascript`, which asks "System Events" to make this process
// frontmost. Elsewhere: a queued call asks the GUI thread to show, raise and
// activate the window registered with FrontWindow.
#pragma once

class QWidget;

namespace platform {

// Registers the window that front requests bring forward, for as long as
// this object lives. Create it on the GUI thread after the window is shown
// and let it end before the window does.
class FrontWindow {
public:
    explicit FrontWindow(QWidget* window);
    ~FrontWindow();
    FrontWindow(const FrontWindow&) = delete;
    FrontWindow& operator=(const FrontWindow&) = delete;
};

// True once the request is made: the command has run (whatever its exit
// status) or the call is queued. False when there is no window to bring
// forward yet. Throws std::system_error when the command cannot be started.
bool bring_to_front();

}  // namespace platform
