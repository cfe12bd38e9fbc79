#include "iso/EntryNames.h"

#include "app/logging/PrintableText.h"

#include <stdexcept>
#include <string>

namespace entry_names {
namespace {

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

bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// The code point of the UTF-8 sequence at bytes[at] and its length; a length
// of 0 when no valid sequence starts there.
struct Utf8Sequence {
    char32_t code_point = 0;
    std::size_t length = 0;
};

Utf8Sequence utf8_sequence_at(std::string_view bytes, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(bytes[at]);
    std::size_t length = 0;
    char32_t c = 0;
    char32_t smallest = 0;
    if (lead < 0x80) {
        return {lead, 1};
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        c = lead & 0x1F;
        smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        c = lead & 0x0F;
        smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        c = lead & 0x07;
        smallest = 0x10000;
    } else {
        return {};
    }
    if (at + length > bytes.size()) return {};
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(bytes[at + k]);
        if ((next & 0xC0) != 0x80) return {};
        c = (c << 6) | (next & 0x3F);
    }
    if (c < smallest || c > 0x10FFFF || is_surrogate(c)) return {};
    return {c, length};
}

}  // namespace

bool is_valid_utf8(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Sequence sequence = utf8_sequence_at(bytes, i);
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
        const Utf8Sequence sequence = utf8_sequence_at(bytes, i);
        if (sequence.length == 0) not_valid("UTF-8", bytes);
        chars.push_back(sequence.code_point);
        i += sequence.length;
    }
    return QString::fromStdU32String(chars);
}

namespace {
// Valid UTF-8 sequences as their characters, every other byte as the
// UTF-16 unit `stray_base` + its value.
QString decode_utf8_leniently(std::string_view bytes, char16_t stray_base)
{
    QString text;
    text.reserve(qsizetype(bytes.size()));
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Sequence sequence = utf8_sequence_at(bytes, i);
        if (sequence.length == 0) {
            text.append(QChar(char16_t(stray_base + static_cast<unsigned char>(bytes[i]))));
            ++i;
            continue;
        }
        const char32_t c = sequence.code_point;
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

// Stray bytes of a local name are kept as lone low surrogates: valid UTF-8
// never yields one, so each stands for exactly one byte.
constexpr char16_t kStrayByteBase = 0xDC00;
constexpr char16_t kFirstStrayByte = kStrayByteBase + 0x80;
constexpr char16_t kLastStrayByte = kStrayByteBase + 0xFF;
}  // namespace

QString decode_utf8_readable(std::string_view bytes)
{
    return decode_utf8_leniently(bytes, 0);  // a stray byte reads as Latin-1
}

QString decode_local_name(std::string_view bytes) { return decode_utf8_leniently(bytes, kStrayByteBase); }

std::string encode_local_name(const QString& text)
{
    std::string bytes;
    bytes.reserve(std::size_t(text.size()));
    qsizetype start = 0;  // of the run of characters not yet encoded
    const auto flush = [&](qsizetype end) {
        if (end > start) bytes += text.mid(start, end - start).toStdString();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        if (unit < kFirstStrayByte || unit > kLastStrayByte) continue;
        if (i > 0 && QChar::isHighSurrogate(text.at(i - 1).unicode())) continue;  // half of a pair
        flush(i);
        bytes += char(unit - kStrayByteBase);
        start = i + 1;
    }
    flush(text.size());
    return bytes;
}

QString decode_utf16be(std::string_view bytes)
{
    if (bytes.size() % 2 != 0) not_valid("UTF-16", bytes);
    QString text;
    text.reserve(qsizetype(bytes.size() / 2));
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const char16_t unit = char16_t((static_cast<unsigned char>(bytes[i]) << 8) |
                                       static_cast<unsigned char>(bytes[i + 1]));
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 3 >= bytes.size()) not_valid("UTF-16", bytes);
            const char16_t low = char16_t((static_cast<unsigned char>(bytes[i + 2]) << 8) |
                                          static_cast<unsigned char>(bytes[i + 3]));
            if (low < 0xDC00 || low > 0xDFFF) not_valid("UTF-16", bytes);
            text.append(QChar(unit));
            text.append(QChar(low));
            i += 2;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            not_valid("UTF-16", bytes);
        } else {
            text.append(QChar(unit));
        }
    }
    return text;
}

QString decode_record_name(const isolib::DirectoryRecord& record, isolib::Tree tree)
{
    switch (tree) {
    case isolib::Tree::udf:
        if (const isolib::UdfFileIdent* ident = record.file_ident()) {
            const std::string encoding = ident->encoding();
            const std::string bytes = record.file_identifier();
            if (encoding == "utf-8") return decode_utf8(bytes);
            if (encoding == "utf-16_be") return decode_utf16be(bytes);
            if (encoding == "latin-1") return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
            throw std::runtime_error("Unknown name encoding: " + encoding);
        }
        break;
    case isolib::Tree::joliet:
        return decode_utf16be(record.file_identifier());
    case isolib::Tree::rr:
        if (const isolib::RockRidgeEntry* rock_ridge = record.rock_ridge()) return decode_utf8(rock_ridge->name());
        break;
    case isolib::Tree::iso:
        break;
    }
    return decode_utf8(record.file_identifier());
}

QString unsafe_name_reason(const QString& name)
{
    if (name.isEmpty()) return QStringLiteral("the name is empty");
    if (name == QLatin1String(".") || name == QLatin1String("..")) return QStringLiteral("the name is a dot name");
    if (name.contains(QLatin1Char('/'))) return QStringLiteral("the name holds \"/\"");
    if (name.contains(QLatin1Char('\\'))) return QStringLiteral("the name holds \"\\\"");
    if (name.contains(QChar(0))) return QStringLiteral("the name holds a NUL character");
    return {};
}

QString printable(const QString& name) { return printable_text(name); }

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
    const std::u32string chars = text.toStdU32String();
    std::size_t first = 0;
    std::size_t end = chars.size();
    while (first < end && is_unicode_space(chars[first])) ++first;
    while (end > first && is_unicode_space(chars[end - 1])) --end;
    return QString::fromStdU32String(chars.substr(first, end - first));
}

}  // namespace entry_names
