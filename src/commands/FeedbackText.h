// The texts the commands show about the document: the status bar sections
// and the shared "Operation Failed" box.
#pragma once

#include <QString>
#include <QStringList>

struct IsoInfoRecord;

namespace feedback_text {

// "ISO9660" first, then "Joliet", "UDF" and "Rock Ridge" as the record's
// flags say.
QStringList format_names(const IsoInfoRecord& info);

// Status bar: "Volume: V  Publisher: P" ("N/A" for a blank identifier) and
// "Format: ..." .
QString identifiers_section(const IsoInfoRecord& info);
QString formats_section(const IsoInfoRecord& info);

// Title and text of the "Operation Failed" box for a failed operation. The
// box gives no advice of its own: what fits a failure is the caller's to
// say, in `message`. (The failures shown here, a save that could not start
// its worker and a close that failed, are none that disk space or
// permissions explain.)
QString operation_failed_title(const QString& operation);
QString operation_failed_text(const QString& message);

}  // namespace feedback_text
