/*
 * Names move between UTF-8 and a stored form: an id byte, then 8-bit characters or UTF-16
 * big-endian ones. Reading takes two steps: split_compressed() checks and strips the id, then
 * to_utf8() decodes by the width noted there. Writing first turns the text into code points;
 * compress() and compress_to_fit() then share one encoder and differ in the size limit and in how
 * they treat invalid input.
 */
#include "udf/osta_name.h"

#include "isolib/isolib.h"
#include "isolib/readable_utf8.h"
#include "text.h"

namespace isolib::udf {
namespace {

std::string compress_code_points(std::u32string_view text, std::size_t max_bytes)
{
    // The width is settled over the whole text before any cut, so one character above 0xFF makes
    // all of them wide, even if that character is then cut off.
    bool wide = false;
    for (const char32_t c : text) wide = wide || c > 0xFF;
    std::string out(1, char(wide ? 16 : 8));
    for (const char32_t c : text) {
        if (!wide) {
            if (out.size() + 1 > max_bytes) break;
            out += char(c);
            continue;
        }
        if (c >= 0x10000) {
            if (out.size() + 4 > max_bytes) break;
            // U+1F600 gives v = 0xF600, so high is 0xD83D and low is 0xDE00; room for all four
            // bytes was checked first, so a pair is never split.
            const char32_t v = c - 0x10000;
            const char16_t high = char16_t(0xD800 + (v >> 10));
            const char16_t low = char16_t(0xDC00 + (v & 0x3FF));
            for (const char16_t u : {high, low}) {
                out += char(u >> 8);
                out += char(u & 0xFF);
            }
        } else {
            if (out.size() + 2 > max_bytes) break;
            out += char(c >> 8);
            out += char(c & 0xFF);
        }
    }
    return out;
}

}  // namespace

std::optional<CompressedName> split_compressed(const std::uint8_t* data, std::size_t length)
{
    if (length == 0) return std::nullopt;
    CompressedName name;
    switch (data[0]) {
    case 8:
    case 254:
        name.wide = false;
        break;
    case 16:
    case 255:
        name.wide = true;
        if ((length - 1) % 2 != 0) return std::nullopt;
        break;
    default:
        return std::nullopt;
    }
    name.chars.assign(reinterpret_cast<const char*>(data + 1), length - 1);
    return name;
}

std::string to_utf8(const CompressedName& name)
{
    if (name.wide) return text::utf16be_to_utf8(name.chars);
    // ASCII reads as it is.
    if (text::is_ascii(name.chars)) return name.chars;
    // Bytes from 0x80 up grow to two, so 0xE9 becomes C3 A9. The cast through uint8_t keeps a
    // signed char from turning negative.
    std::string utf8;
    utf8.reserve(name.chars.size());
    for (const char ch : name.chars) append_utf8(utf8, char32_t(std::uint8_t(ch)));  // Latin-1
    return utf8;
}

std::string compress(std::string_view utf8)
{
    const auto points = text::decode_utf8(utf8);
    if (!points) throw ImageLibraryInvalidInput("The UDF name is not valid UTF-8: " + std::string(utf8));
    return compress_code_points(*points, std::string::npos);
}

std::string compress_to_fit(std::string_view utf8, std::size_t max_bytes)
{
    // An id without a character is no use to a caller, hence the empty result. A lone id can still
    // come back when every byte was invalid or the first character does not fit.
    if (max_bytes < 2 || utf8.empty()) return {};
    return compress_code_points(text::decode_utf8_dropping_invalid(utf8), max_bytes);
}

}  // namespace isolib::udf
