#include "iso/OpenFailureText.h"

namespace open_failure_text {

QString head()
{
    return QStringLiteral("Failed to open ISO file:");
}

bool has_head(const QString& text)
{
    return text.startsWith(head());
}

QString with_prefix(const QString& prefix, const QString& text)
{
    return has_head(text) ? text : prefix + text;
}

}  // namespace open_failure_text
