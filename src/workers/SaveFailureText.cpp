/*
 * Builds the message for a failed save in two steps. The cause first gets the opened image's name
 * in front if reading that image was the step that failed; the result is then set under a fixed
 * heading and followed by advice chosen by failure kind.
 */
#include "workers/SaveFailureText.h"

#include "iso/EntryNames.h"

namespace {

// What the user can do about a failure of this kind; nothing where no
// advice fits.
QString solution_for(isolib::FailureKind kind)
{
    using Kind = isolib::FailureKind;
    // A kind without a case of its own ends in the empty string, just as other does.
    switch (kind) {
    case Kind::disk_full: return QStringLiteral("Verify you have sufficient disk space");
    case Kind::write_refused: return QStringLiteral("Check write permissions");
    case Kind::file_busy: return QStringLiteral("Close any applications using the ISO file");
    case Kind::source_refused: return QStringLiteral("Check source file permissions");
    case Kind::source_missing: return QStringLiteral("Verify source files exist");
    case Kind::other: break;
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

QString save_failure_text(isolib::FailureKind kind, const QString& cause)
{
    QString text = QStringLiteral("Failed to create ISO image:\n\n") + cause;
    // Without advice the list's heading is dropped too, so the text ends with the cause.
    if (const QString solution = solution_for(kind); !solution.isEmpty())
        text += QStringLiteral("\n\nPossible solutions:\n- ") + solution;
    return text;
}
