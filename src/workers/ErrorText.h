// The message of the exception being handled, for logs and ready texts.
#pragma once

#include <QString>

// Call from inside a catch block.
QString current_error_text();
