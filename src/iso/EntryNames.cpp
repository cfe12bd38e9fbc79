/*
 * Converts names between raw bytes and QString, and checks or trims them as text. The UTF-8
 * readers step through the bytes with utf8_sequence_at, where a length of 0 marks a byte that
 * starts no valid sequence; they differ in what they do then: report it, throw, or keep the byte
 * as a lone surrogate. encode_local_name undoes that last form, so it and decode_local_name must
 * agree on the surrogate range.
 */
#include "iso/EntryNames.h"

#include "app/logging/PrintableText.h"
#include "isolib/readable_utf8.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace entry_names {
namespace {

// Writes at most the first 32 bytes as spaced hex pairs, so a long name cannot swell the message:
// the bytes C3 28 become "C3 28", and " ..." marks a cut.
std::string hex_of(std::string_view bytes)
{
    constexpr std::size_t kShown = 32;
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < bytes.size() && i < kShown; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (!text.empty()) text += ' ';
        text += digits[b >> 4];
        text += digits[b & 0xF];
    }
    if (bytes.size() > kShown) text += " ...";
    return text;
}

[[noreturn]] void not_valid(const char* encoding, std::string_view bytes)
{
    throw std::runtime_error(std::string("Name is not valid ") + encoding + ": " + hex_of(bytes));
}

// Stray bytes of a local name are kept as lone low surrogates: valid UTF-8
// never yields one, so each stands for exactly one byte.
constexpr char16_t kStrayByteBase = 0xDC00;
// A stray byte is 0x80 or above, since ASCII bytes are always valid UTF-8, so the range runs from
// U+DC80 to U+DCFF.
constexpr char16_t kFirstStrayByte = kStrayByteBase + 0x80;
constexpr char16_t kLastStrayByte = kStrayByteBase + 0xFF;

}  // namespace

bool is_valid_utf8(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        const isolib::Utf8Sequence sequence = isolib::utf8_sequence_at(bytes, i);
        if (sequence.length == 0) return false;
        i += sequence.length;
    }
    return true;
}

QString decode_utf8(std::string_view bytes)
{
    std::u32string chars;
    chars.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const isolib::Utf8Sequence sequence = isolib::utf8_sequence_at(bytes, i);
        if (sequence.length == 0) not_valid("UTF-8", bytes);
        chars.push_back(sequence.code_point);
        i += sequence.length;
    }
    return QString::fromStdU32String(chars);
}

QString decode_utf8_readable(std::string_view bytes, bool* was_valid)
{
    const std::string readable = isolib::readable_utf8(bytes, was_valid);
    return QString::fromUtf8(readable.data(), qsizetype(readable.size()));
}

QString decode_local_name(std::string_view bytes)
{
    QString text;
    text.reserve(qsizetype(bytes.size()));
    for (std::size_t i = 0; i < bytes.size();) {
        const isolib::Utf8Sequence sequence = isolib::utf8_sequence_at(bytes, i);
        if (sequence.length == 0) {
            // The byte E9 on its own becomes U+DCE9. Only this one byte is passed over, so a valid
            // sequence right after it is still read as a character.
            text.append(QChar(char16_t(kStrayByteBase + static_cast<unsigned char>(bytes[i]))));
            ++i;
            continue;
        }
        const char32_t c = sequence.code_point;
        // Characters above U+FFFF take two UTF-16 units, high before low; the encoder relies on
        // that order to tell them from stray bytes.
        if (QChar::requiresSurrogates(c)) {
            text.append(QChar(QChar::highSurrogate(c)));
            text.append(QChar(QChar::lowSurrogate(c)));
        } else {
            text.append(QChar(char16_t(c)));
        }
        i += sequence.length;
    }
    return text;
}

std::string encode_local_name(const QString& text)
{
    // Plain ASCII, the usual case, is its own encoding.
    const auto* const units = reinterpret_cast<const char16_t*>(text.utf16());
    const char16_t* const units_end = units + text.size();
    if (std::all_of(units, units_end, [](char16_t unit) { return unit < 0x80; })) return std::string(units, units_end);
    std::string bytes;
    bytes.reserve(std::size_t(text.size()));
    qsizetype start = 0;  // of the run of characters not yet encoded
    // Encodes the ordinary characters gathered since the last stray byte in one go; an empty run,
    // as between two adjacent stray bytes, adds nothing.
    const auto flush = [&](qsizetype end) {
        if (end > start) bytes += text.mid(start, end - start).toStdString();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        if (unit < kFirstStrayByte || unit > kLastStrayByte) continue;
        // A real character can end in the same range: U+1F480 is D83D DC80, and its second unit
        // must stay with its pair rather than become the byte 80.
        if (i > 0 && QChar::isHighSurrogate(text.at(i - 1).unicode())) continue;  // half of a pair
        flush(i);
        // Takes the base off again: U+DCE9 gives back the byte E9.
        bytes += char(unit - kStrayByteBase);
        start = i + 1;
    }
    flush(text.size());
    return bytes;
}

QString record_name(const isolib::DirectoryRecord& record)
{
    const std::string name = record.name();
    return QString::fromUtf8(name.data(), qsizetype(name.size()));
}

QString recorded_name(const isolib::DirectoryRecord& record)
{
    // The length is passed on explicitly below, so a NUL inside the name does not cut it short.
    const std::string name = record.recorded_name();
    return QString::fromUtf8(name.data(), qsizetype(name.size()));
}

QString unsafe_name_reason(const QString& name)
{
    if (name.isEmpty()) return QStringLiteral("the name is empty");
    if (name == QLatin1String(".") || name == QLatin1String("..")) return QStringLiteral("the name is a dot name");
    // Every name of a listing is looked at: in one pass.
    bool slash = false, backslash = false, nul = false;
    // Flags are gathered first and judged after the loop, so a name with several faults gets the
    // same reason whatever their order: the slash, then the backslash, then NUL.
    for (const QChar c : name) {
        slash = slash || c == u'/';
        backslash = backslash || c == u'\\';
        nul = nul || c == QChar(0);
    }
    if (slash) return QStringLiteral("the name holds \"/\"");
    if (backslash) return QStringLiteral("the name holds \"\\\"");
    if (nul) return QStringLiteral("the name holds a NUL character");
    return {};
}

QString printable(const QString& name) { return printable_name(name); }

bool is_unicode_space(char32_t c)
{
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
    case 0x1C: case 0x1D: case 0x1E: case 0x1F: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

QString strip_unicode_space(const QString& text)
{
    // Works on whole code points, as is_unicode_space takes a char32_t, rather than on UTF-16
    // units.
    const std::u32string chars = text.toStdU32String();
    std::size_t first = 0;
    std::size_t end = chars.size();
    while (first < end && is_unicode_space(chars[first])) ++first;
    while (end > first && is_unicode_space(chars[end - 1])) --end;
    // For text that is all white space, first has reached end, and the result is empty.
    return QString::fromStdU32String(chars.substr(first, end - first));
}

}  // namespace entry_names
