// Text that should be UTF-8 but may not be (a Latin-1 name on a Rock Ridge
// disc, a UTF-8 name cut in the middle of a character, a local file name made
// in another locale) in one readable form: every valid UTF-8 sequence stays as
// it is, every other byte is read as the Latin-1 character of the same value.
// Header only, so the library and the program share the one rule.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace isolib {

// The code point of the UTF-8 sequence that starts at bytes[at], and its
// length in bytes; a length of 0 when no valid sequence starts there
// (overlong forms, surrogates and code points beyond U+10FFFF are not valid).
struct Utf8Sequence {
    char32_t code_point = 0;
    std::size_t length = 0;
};

inline Utf8Sequence utf8_sequence_at(std::string_view bytes, std::size_t at)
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
    if (c < smallest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {};
    return {c, length};
}

// The UTF-8 form of one code point.
inline void append_utf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// The readable form of `bytes`, always valid UTF-8; the same bytes when they
// are valid UTF-8 already. `was_valid`, when given, tells which it was.
inline std::string readable_utf8(std::string_view bytes, bool* was_valid = nullptr)
{
    std::string out;
    out.reserve(bytes.size());
    bool valid = true;
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Sequence sequence = utf8_sequence_at(bytes, i);
        if (sequence.length == 0) {
            valid = false;
            append_utf8(out, static_cast<unsigned char>(bytes[i]));  // read as Latin-1
            ++i;
        } else {
            out.append(bytes.substr(i, sequence.length));
            i += sequence.length;
        }
    }
    if (was_valid) *was_valid = valid;
    return out;
}

}  // namespace isolib
