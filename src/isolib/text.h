// Conversions between the text encodings the trees use: UTF-8 (paths handed
// to the library, Rock Ridge names) and UTF-16 big-endian (Joliet).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace isolib::text {

// Whether every byte of `text` is ASCII: most names are, and read as they
// are in UTF-8 and Latin-1 alike.
inline bool is_ascii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return (std::uint8_t(c) & 0x80) == 0; });
}

// The code points of a UTF-8 text; nullopt when it is not valid UTF-8.
std::optional<std::u32string> decode_utf8(std::string_view utf8);
// The same, with every byte that is not part of a valid sequence dropped.
std::u32string decode_utf8_dropping_invalid(std::string_view utf8);

// UTF-16 big-endian bytes of a text (surrogate pairs beyond the BMP).
std::string encode_utf16be(std::u32string_view code_points);

// UTF-8 text of UTF-16 big-endian bytes; unpaired surrogates become U+FFFD,
// an odd trailing byte is dropped. `was_valid`, when given, tells whether
// neither happened (a U+FFFD recorded as such is valid).
std::string utf16be_to_utf8(std::string_view utf16be, bool* was_valid = nullptr);

// The non-empty components of a "/"-separated path, one at a time and
// without copies, for look-ups that go down a tree name by name:
//   for (PathComponents parts(path); const auto part = parts.next();) ...
class PathComponents {
public:
    explicit PathComponents(std::string_view path) : rest_(path) {}

    // The next component; nullopt once the path is used up.
    std::optional<std::string_view> next();

    // How many components a path has.
    static std::size_t count(std::string_view path);

private:
    std::string_view rest_;
};

// The path of `name` in the folder at `folder`, both "/"-separated paths
// from the root ("/").
inline std::string joined_path(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

}  // namespace isolib::text
