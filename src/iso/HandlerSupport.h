// What the parts of the image handler share: its logger, the limits of a walk
// through an image and the choice of a directory tree.
#pragma once

#include <QList>
#include <QString>

#include <exception>
#include <stdexcept>

#include "app/Logger.h"
#include "isolib/isolib.h"

namespace handler_support {

// How deep listing and extraction follow folders (as deep as the image
// library writes them), and how many entries one walk takes, before the
// image counts as corrupt.
inline constexpr int kMaxFolderDepth = isolib::kMaxFolderDepth;
inline constexpr qint64 kMaxWalkEntries = 10'000'000;

Logger& logger();

// The trees that the flags tell of, in the order their names are preferred,
// this being the one place that order is kept: Rock Ridge (whole POSIX names,
// and what each entry is: a link, a device, a FIFO), UDF (names cut at 127
// UTF-16 units by some writers, at 64 by others), Joliet, and ISO 9660 last.
// Where the Rock Ridge tree holds a name that is not valid UTF-8, or none,
// the library gives the entry the Joliet tree's name for it.
QList<isolib::Tree> trees_from_flags(bool udf, bool joliet, bool rock_ridge, bool iso9660 = true);
// The first of them.
isolib::Tree tree_from_flags(bool udf, bool joliet, bool rock_ridge, bool iso9660 = true);

// "UDF", "Rock Ridge", "Joliet" or "ISO 9660".
QString tree_display_name(isolib::Tree tree);

// The text of the exception being handled (call inside a catch block).
QString current_error_text();

// Throws isolib::OperationCancelled when the transfer's cancel flag is set.
void poll_cancel(const isolib::TransferControl& control);

}  // namespace handler_support
