/*
 * Tests identifier texts for length and characters; both validators pass their own limit to
 * validate_identifier().
 */
#include "ui/IsoValidators.h"

namespace {

bool is_identifier_char(QChar c)
{
    // Spelled-out ranges keep out letters beyond ASCII, such as É, which QChar::isLetter() would
    // accept.
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' ||
           u == '_' || u == ' ';
}

}  // namespace

QValidator::State validate_identifier(QString& input, int max_length)
{
    if (input.size() > max_length) return QValidator::Invalid;
    for (const QChar c : input)
        if (!is_identifier_char(c)) return QValidator::Invalid;
    // Only ASCII gets this far, so upper-casing keeps the length and the cursor position stays
    // valid. An empty text passes too.
    input = input.toUpper();
    return QValidator::Acceptable;
}

QValidator::State IsoVolumeValidator::validate(QString& input, int&) const
{
    return validate_identifier(input, MAX_LENGTH);
}

QValidator::State IsoPublisherValidator::validate(QString& input, int&) const
{
    return validate_identifier(input, MAX_LENGTH);
}
