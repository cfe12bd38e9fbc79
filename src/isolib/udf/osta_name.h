// Names in OSTA compressed unicode: a compression id (8: one byte per
// character, 16: UTF-16 big-endian) followed by the characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace isolib::udf {

struct CompressedName {
    bool wide = false;   // 16-bit characters (UTF-16 big-endian)
    std::string chars;   // the recorded characters, compression id removed
};

// Splits a recorded name. The ids of deleted entries (254, 255) count as 8
// and 16. Unknown ids, and a 16-bit name of odd length, give nullopt.
std::optional<CompressedName> split_compressed(const std::uint8_t* data, std::size_t length);

// The name as UTF-8; a lone surrogate becomes U+FFFD.
std::string to_utf8(const CompressedName& name);

// Records UTF-8 text: 8-bit when every character fits in one byte, else
// 16-bit (characters beyond the BMP as surrogate pairs). Returns the
// compression id followed by the characters. Throws ImageLibraryInvalidInput
// when the text is not valid UTF-8.
std::string compress(std::string_view utf8);

// compress() cut, on a character boundary, to at most max_bytes bytes
// (compression id included). Invalid UTF-8 bytes are dropped.
std::string compress_to_fit(std::string_view utf8, std::size_t max_bytes);

}  // namespace isolib::udf
