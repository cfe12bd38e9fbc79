#include "udf/osta_name.h"

#include "isolib/isolib.h"

#include <vector>

namespace isolib::udf {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void append_utf8(std::string& out, char32_t c)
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

// Decodes UTF-8 into code points; nullopt at the first invalid sequence
// (overlong forms, surrogates and values past U+10FFFF included).
std::optional<std::vector<char32_t>> decode_utf8(std::string_view text, bool stop_at_error)
{
    std::vector<char32_t> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b0 = std::uint8_t(text[i]);
        int extra = 0;
        char32_t c = 0;
        char32_t minimum = 0;
        if (b0 < 0x80) {
            c = b0;
        } else if ((b0 & 0xE0) == 0xC0) {
            extra = 1, c = b0 & 0x1F, minimum = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            extra = 2, c = b0 & 0x0F, minimum = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            extra = 3, c = b0 & 0x07, minimum = 0x10000;
        } else {
            extra = -1;
        }
        bool valid = extra >= 0 && i + std::size_t(extra) < text.size();
        for (int k = 1; valid && k <= extra; ++k) {
            const auto b = std::uint8_t(text[i + std::size_t(k)]);
            if ((b & 0xC0) != 0x80) valid = false;
            c = (c << 6) | (b & 0x3F);
        }
        if (valid && (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) valid = false;
        if (!valid) {
            if (stop_at_error) return std::nullopt;
            ++i;
            continue;
        }
        out.push_back(c);
        i += std::size_t(extra) + 1;
    }
    return out;
}

std::string compress_code_points(const std::vector<char32_t>& text, std::size_t max_bytes)
{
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
    std::string out;
    if (!name.wide) {
        for (const char ch : name.chars) append_utf8(out, char32_t(std::uint8_t(ch)));
        return out;
    }
    const std::size_t units = name.chars.size() / 2;
    auto unit = [&](std::size_t k) {
        return char16_t((std::uint8_t(name.chars[2 * k]) << 8) | std::uint8_t(name.chars[2 * k + 1]));
    };
    for (std::size_t k = 0; k < units; ++k) {
        const char16_t u = unit(k);
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
            const char16_t next = unit(k + 1);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(next) - 0xDC00));
                ++k;
                continue;
            }
        }
        append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : char32_t(u));
    }
    return out;
}

std::string compress(std::string_view utf8)
{
    const auto points = decode_utf8(utf8, true);
    if (!points) throw ImageLibraryInvalidInput("The UDF name is not valid UTF-8: " + std::string(utf8));
    return compress_code_points(*points, std::string::npos);
}

std::string compress_to_fit(std::string_view utf8, std::size_t max_bytes)
{
    if (max_bytes < 2 || utf8.empty()) return {};
    return compress_code_points(*decode_utf8(utf8, false), max_bytes);
}

}  // namespace isolib::udf
