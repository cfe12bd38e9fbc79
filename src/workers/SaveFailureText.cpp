#include "workers/SaveFailureText.h"

#include <QStringList>

#include "iso/EntryNames.h"

namespace {

// What the user can do when the step fails; nothing where no advice fits.
QStringList solutions(SaveStep step)
{
    const QString disk_space = QStringLiteral("Verify you have sufficient disk space");
    const QString write_permissions = QStringLiteral("Check write permissions");
    switch (step) {
    case SaveStep::temporary_folder: return {disk_space, write_permissions};
    case SaveStep::writing:
        return {disk_space, write_permissions, QStringLiteral("Close any applications using the ISO file")};
    case SaveStep::output:
    case SaveStep::opened_image:
    case SaveStep::entries: break;
    }
    return {};
}

}  // namespace

QString save_failure_cause(SaveStep step, const QString& error, const QString& opened_image)
{
    if (step != SaveStep::opened_image) return error;
    return QStringLiteral("The opened image ") + entry_names::printable(opened_image) +
           QStringLiteral(": ") + error;
}

QString save_failure_text(SaveStep step, const QString& cause)
{
    QString text = QStringLiteral("Failed to create ISO image:\n\n") + cause;
    const QStringList fitting = solutions(step);
    if (!fitting.isEmpty()) text += QStringLiteral("\n\nPossible solutions:\n- ") + fitting.join(QStringLiteral("\n- "));
    return text;
}
