// Where the running program's executable file lives.
#pragma once

#include <QString>

namespace platform {

// The executable file of this process, as the operating system reports it,
// with symbolic links resolved. Empty when it cannot be determined.
QString executable_file();

// The folder that holds executable_file(). Empty when it cannot be
// determined.
QString executable_folder();

}  // namespace platform
