// What start-up logs about the machinery the program runs on.
#pragma once

#include <QString>

// The language runtime: "C++20 (GCC 12.2.0), Qt 6.4.2" (the compiler the
// program was built with and the Qt library it runs on).
QString runtime_description();

// The operating system's name and release as uname reports them.
QString system_description();
