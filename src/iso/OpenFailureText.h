// The head every failed open of an image file is reported under. The image
// handler's own failure text already begins with it; whoever reports such a
// text on says the head once.
#pragma once

#include <QString>

namespace open_failure_text {

// "Failed to open ISO file:".
QString head();

// True when the text already begins with the head.
bool has_head(const QString& text);

// The text with `prefix` before it, unless it already begins with the head.
QString with_prefix(const QString& prefix, const QString& text);

}  // namespace open_failure_text
