/*
 * Each text builds on the one before it: handler_text() extends naming_file(), which starts with
 * head(), the same string that has_head() looks for, so with_prefix() returns a text from either
 * of them unchanged.
 */
#include "iso/OpenFailureText.h"

#include "iso/EntryNames.h"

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
    // The test is for the exact start: a text holding the head further in still gets the prefix.
    return has_head(text) ? text : prefix + text;
}

QString naming_file(const QString& file_path, const QString& cause)
{
    return head() + QStringLiteral("\n\n") + entry_names::printable(file_path) + QStringLiteral("\n\n") + cause;
}

QString handler_text(const QString& file_path, const QString& cause)
{
    return naming_file(file_path, cause) +
           QStringLiteral("\n\nPlease verify:\n- The file is a valid ISO image\n- You have read permissions\n"
                          "- The file is not corrupted");
}

}  // namespace open_failure_text
