/*
 * Supplies the command files' shared texts and logger lookup; each function builds its result anew
 * on every call and keeps no state.
 */
#include "commands/CommandSupport.h"

#include "app/Logger.h"
#include "iso/FailureText.h"

Logger& command_logger() { return get_logger(QStringLiteral("ActionHandler")); }

QString close_question_text()
{
    return QStringLiteral(
        "Are you sure you want to close the current ISO image?\n\nAll unsaved changes will be permanently lost.\n"
        "Warning: This action cannot be undone.");
}

// Reads the exception in flight, with "unknown error" as the text to fall back on.
QString handled_error_text() { return failure_text::current(QStringLiteral("unknown error")); }

QString no_target_text()
{
    return QStringLiteral(
        "Please select a target folder for the new item.\n\nYou can select:\n- Any existing folder\n- The root folder");
}
