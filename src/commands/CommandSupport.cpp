#include "commands/CommandSupport.h"

#include "app/Logger.h"

#include <exception>

Logger& command_logger() { return get_logger(QStringLiteral("ActionHandler")); }

QString close_question_text()
{
    return QStringLiteral(
        "Are you sure you want to close the current ISO image?\n\nAll unsaved changes will be permanently lost.\n"
        "Warning: This action cannot be undone.");
}

QString handled_error_text()
{
    try {
        if (const std::exception_ptr error = std::current_exception()) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
    return QStringLiteral("unknown error");
}

QString no_target_text()
{
    return QStringLiteral(
        "Please select a target folder for the new item.\n\nYou can select:\n- Any existing folder\n- The root folder");
}
