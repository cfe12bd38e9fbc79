/*
 * Converts names between UTF-8 and big-endian UTF-16 and splits paths into their components. Both
 * UTF-8 decoders run one loop and differ in what an invalid sequence does: it either ends the
 * decoding or costs one byte. Reading UTF-16 does not stop at damage; it substitutes and reports
 * through a flag. PathComponents holds a view of what is still unread, so the caller's path text
 * must outlive it and the parts it returns.
 */
#include "text.h"

#include "isolib/readable_utf8.h"

#include <algorithm>
#include <cstdint>

namespace isolib::text {

namespace {

// Decodes UTF-8; an invalid sequence ends the decoding (nullopt) or, when
// `drop_invalid` is set, loses its first byte and the decoding goes on.
std::optional<std::u32string> decode(std::string_view utf8, bool drop_invalid)
{
    std::u32string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const Utf8Sequence sequence = utf8_sequence_at(utf8, i);
        if (sequence.length == 0) {
            if (!drop_invalid) return std::nullopt;
            // Skipping a single byte lets a valid sequence that starts right after the bad byte
            // still be found.
            ++i;
            continue;
        }
        out.push_back(sequence.code_point);
        i += sequence.length;
    }
    return out;
}

}  // namespace

std::optional<std::u32string> decode_utf8(std::string_view utf8) { return decode(utf8, false); }

// With dropping on, the loop has no path to nullopt, so the result can be dereferenced unchecked.
std::u32string decode_utf8_dropping_invalid(std::string_view utf8) { return *decode(utf8, true); }

std::string encode_utf16be(std::u32string_view code_points)
{
    std::string out;
    out.reserve(code_points.size() * 2);
    const auto unit = [&out](std::uint32_t u) {
        out += char(u >> 8);
        out += char(u & 0xFF);
    };
    for (const char32_t cp : code_points) {
        if (cp < 0x10000) {
            unit(cp);
        } else {
            // U+1F600 gives v = 0xF600: the upper bits 0x3D make 0xD83D, the lower ten bits 0x200
            // make 0xDE00.
            const std::uint32_t v = cp - 0x10000;
            unit(0xD800 + (v >> 10));
            unit(0xDC00 + (v & 0x3FF));
        }
    }
    return out;
}

std::string utf16be_to_utf8(std::string_view utf16be, bool* was_valid)
{
    std::string out;
    bool valid = utf16be.size() % 2 == 0;
    const std::size_t units = utf16be.size() / 2;
    out.reserve(units);  // the size of an ASCII name; longer ones grow
    const auto at = [&](std::size_t k) {
        return std::uint32_t((static_cast<unsigned char>(utf16be[2 * k]) << 8) |
                             static_cast<unsigned char>(utf16be[2 * k + 1]));
    };
    // Most names are ASCII: each unit one byte.
    std::size_t ascii = 0;
    while (ascii < units && at(ascii) < 0x80) ++ascii;
    out.resize(ascii);
    for (std::size_t k = 0; k < ascii; ++k) out[k] = char(utf16be[2 * k + 1]);
    for (std::size_t k = ascii; k < units; ++k) {
        const std::uint32_t u = at(k);
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units && at(k + 1) >= 0xDC00 && at(k + 1) <= 0xDFFF) {
            append_utf8(out, char32_t(0x10000 + ((u - 0xD800) << 10) + (at(k + 1) - 0xDC00)));
            // The low surrogate was consumed together with the high one; without this step it
            // would be read again as unpaired.
            ++k;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            valid = false;
            append_utf8(out, U'\uFFFD');
        } else {
            append_utf8(out, char32_t(u));
        }
    }
    if (was_valid) *was_valid = valid;
    return out;
}

std::optional<std::string_view> PathComponents::next()
{
    while (!rest_.empty()) {
        const std::size_t slash = std::min(rest_.find('/'), rest_.size());
        const std::string_view part = rest_.substr(0, slash);
        // The last component has no slash after it, so slash + 1 would exceed the size, which
        // remove_prefix does not allow.
        rest_.remove_prefix(std::min(slash + 1, rest_.size()));
        if (!part.empty()) return part;
    }
    return std::nullopt;
}

// Empty components do not count: "//a//b/" has 2, and "/" has 0.
std::size_t PathComponents::count(std::string_view path)
{
    std::size_t n = 0;
    for (PathComponents components(path); components.next();) ++n;
    return n;
}

}  // namespace isolib::text
