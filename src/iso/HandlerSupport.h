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

// The trees that the flags tell of, in the order they are preferred: UDF,
// Rock Ridge (which holds whole POSIX names), Joliet, and ISO 9660 always last.
QList<isolib::Tree> trees_from_flags(bool udf, bool joliet, bool rock_ridge);
// The first of them.
isolib::Tree tree_from_flags(bool udf, bool joliet, bool rock_ridge);

// "UDF", "Rock Ridge", "Joliet" or "ISO 9660".
QString tree_display_name(isolib::Tree tree);

// The text of the exception being handled (call inside a catch block).
QString current_error_text();

// Throws isolib::OperationCancelled when the transfer's cancel flag is set.
void poll_cancel(const isolib::TransferControl& control);

}  // namespace handler_support
