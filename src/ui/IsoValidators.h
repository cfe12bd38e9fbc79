// Validators of the two volume identifiers: at most 31 (volume) or 127
// (publisher) characters from A-Z, a-z, 0-9, "-", "_" and the space. An
// acceptable text comes back upper-cased; nothing is ever Intermediate.
#pragma once

#include <QValidator>

// The identifier rule with a given longest length; the validators use it.
QValidator::State validate_identifier(QString& input, int max_length);

class IsoVolumeValidator : public QValidator {
    Q_OBJECT
public:
    static constexpr int MAX_LENGTH = 31;
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

class IsoPublisherValidator : public QValidator {
    Q_OBJECT
public:
    static constexpr int MAX_LENGTH = 127;
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};
