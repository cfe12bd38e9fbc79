/*
 * Builds display texts from the image record and from error messages. The functions only read what
 * they are given, so the status bar texts are as current as the record passed in.
 */
#include "commands/FeedbackText.h"

#include "iso/Records.h"

namespace feedback_text {
namespace {

// Identifiers can be padded with blanks, so they are trimmed first: "DISC  " gives "DISC", and a
// field of blanks only gives "N/A".
QString or_na(const QString& identifier)
{
    const QString trimmed = identifier.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("N/A") : trimmed;
}

}  // namespace

QStringList format_names(const IsoInfoRecord& info)
{
    // The base format is listed without a check, so the joined text in formats_section is not left
    // empty.
    QStringList names{QStringLiteral("ISO9660")};
    if (info.has_joliet) names << QStringLiteral("Joliet");
    if (info.has_udf) names << QStringLiteral("UDF");
    if (info.has_rock_ridge) names << QStringLiteral("Rock Ridge");
    return names;
}

QString identifiers_section(const IsoInfoRecord& info)
{
    return QStringLiteral("Volume: ") + or_na(info.volume_identifier) + QStringLiteral("  Publisher: ") +
           or_na(info.publisher_identifier);
}

QString formats_section(const IsoInfoRecord& info)
{
    return QStringLiteral("Format: ") + format_names(info).join(QStringLiteral(", "));
}

QString operation_failed_title(const QString& operation) { return QStringLiteral("Operation Failed - ") + operation; }

QString operation_failed_text(const QString& message)
{
    return QStringLiteral("An error occurred during the operation:\n\nError details: ") + message;
}

}  // namespace feedback_text
