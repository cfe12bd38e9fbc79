// Byte-order helpers for on-disc structures: little-endian, big-endian and the
// "both-endian" fields of ISO 9660 (the little-endian value followed by the
// big-endian one). All take raw byte pointers; callers check bounds first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace isolib::bytes {

inline std::uint16_t le16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
inline std::uint32_t le32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}
inline std::uint64_t le64(const std::uint8_t* p)
{
    return std::uint64_t(le32(p)) | (std::uint64_t(le32(p + 4)) << 32);
}
inline std::uint16_t be16(const std::uint8_t* p) { return std::uint16_t((p[0] << 8) | p[1]); }
inline std::uint32_t be32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

inline void put_le16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
inline void put_le32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}
inline void put_le64(std::uint8_t* p, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i) p[i] = std::uint8_t(v >> (8 * i));
}
inline void put_be16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = std::uint8_t(v >> 8);
    p[1] = std::uint8_t(v);
}
inline void put_be32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * (3 - i)));
}

// Both-endian fields (ECMA-119 7.2.3 and 7.3.3).
inline void put_both16(std::uint8_t* p, std::uint16_t v)
{
    put_le16(p, v);
    put_be16(p + 2, v);
}
inline void put_both32(std::uint8_t* p, std::uint32_t v)
{
    put_le32(p, v);
    put_be32(p + 4, v);
}
// Readers take the little-endian half; many tools get the big-endian half wrong.
inline std::uint16_t both16(const std::uint8_t* p) { return le16(p); }
inline std::uint32_t both32(const std::uint8_t* p) { return le32(p); }

// A fixed-width text field filled up with `pad`, cut when too long.
inline void put_padded(std::uint8_t* p, std::size_t width, std::string_view text, char pad = ' ')
{
    std::size_t i = 0;
    for (; i < width && i < text.size(); ++i) p[i] = std::uint8_t(text[i]);
    for (; i < width; ++i) p[i] = std::uint8_t(pad);
}

inline std::string to_string(const std::uint8_t* p, std::size_t n)
{
    return std::string(reinterpret_cast<const char*>(p), n);
}

}  // namespace isolib::bytes
