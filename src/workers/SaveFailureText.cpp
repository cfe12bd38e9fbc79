#include "workers/SaveFailureText.h"

#include <QStringList>

#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "iso/EntryNames.h"

namespace {

// True when `cause` ends in the system's reason for one of `codes`, as the
// texts of failed system calls do ("Cannot write /x.iso: No space left on
// device").
bool ends_in_reason(const QString& cause, std::initializer_list<int> codes)
{
    for (const int code : codes)
        if (cause.endsWith(QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(code)))) return true;
    return false;
}

// What the user can do about the failure; nothing where no advice fits.
// Making the temporary folder and writing the image fail for the disk's
// reasons, which the cause's last words give: a folder that is gone or an
// I/O error calls for none of them.
QStringList solutions(SaveStep step, const QString& cause)
{
    if (step != SaveStep::temporary_folder && step != SaveStep::writing) return {};
    QStringList fitting;
    if (ends_in_reason(cause, {ENOSPC, EDQUOT})) fitting << QStringLiteral("Verify you have sufficient disk space");
    if (ends_in_reason(cause, {EACCES, EPERM, EROFS})) fitting << QStringLiteral("Check write permissions");
    if (step == SaveStep::writing && ends_in_reason(cause, {ETXTBSY, EBUSY}))
        fitting << QStringLiteral("Close any applications using the ISO file");
    return fitting;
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
    const QStringList fitting = solutions(step, cause);
    if (!fitting.isEmpty()) text += QStringLiteral("\n\nPossible solutions:\n- ") + fitting.join(QStringLiteral("\n- "));
    return text;
}
