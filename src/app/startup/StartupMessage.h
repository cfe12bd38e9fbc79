// A start-up that cannot go on tells the user in a message box, not only on
// standard output and in the log: a launch from the desktop shows neither.
#pragma once

#include <QString>

namespace startup_message {

// Shows `text` in a critical message box, on an application made for it,
// and returns when the user closed it. Without a display nothing is shown.
void show_failure(int& argc, char** argv, const QString& text);

}  // namespace startup_message
