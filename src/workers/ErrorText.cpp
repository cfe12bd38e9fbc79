/*
 * Gets the text from failure_text::current, passing it "Unknown error".
 */
#include "workers/ErrorText.h"

#include "iso/FailureText.h"

QString current_error_text() { return failure_text::current(QStringLiteral("Unknown error")); }
