// The text every failed open of an image file is reported with. The image
// handler's own failure text already begins with its head; whoever reports
// such a text on says the head once.
#pragma once

#include <QString>

namespace open_failure_text {

// "Failed to open ISO file:".
QString head();

// True when the text already begins with the head.
bool has_head(const QString& text);

// The text with `prefix` before it, unless it already begins with the head.
QString with_prefix(const QString& prefix, const QString& text);

// The head, the file on a line of its own (the cause does not always name
// it: "The image is damaged: ..."), then the cause, "\n\n" between them.
QString naming_file(const QString& file_path, const QString& cause);

// The image handler's failure: naming_file and what to verify.
QString handler_text(const QString& file_path, const QString& cause);

}  // namespace open_failure_text
