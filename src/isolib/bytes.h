// Byte-order helpers for on-disc structures: little-endian, big-endian and the
// "both-endian" fields of ISO 9660 (the little-endian value followed by the
// big-endian one), and the calendar arithmetic of recorded dates. All take
// raw byte pointers; callers check bounds first.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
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
    const std::size_t copied = std::min(width, text.size());
    std::memcpy(p, text.data(), copied);
    std::memset(p + copied, pad, width - copied);
}

inline std::string to_string(const std::uint8_t* p, std::size_t n)
{
    return std::string(reinterpret_cast<const char*>(p), n);
}

// ------------------------------------------------------------- dates --
// Dates of the proleptic Gregorian calendar and days since 1970-01-01.
struct CivilDate {
    std::int64_t year = 1970;
    unsigned month = 1;  // 1..12
    unsigned day = 1;    // 1..31
};

inline CivilDate civil_from_days(std::int64_t days)
{
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto doe = unsigned(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned day = doy - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    return {std::int64_t(yoe) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

inline std::int64_t days_from_civil(const CivilDate& date)
{
    const std::int64_t year = date.year - (date.month <= 2 ? 1 : 0);
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yoe = unsigned(year - era * 400);
    const unsigned mp = date.month > 2 ? date.month - 3 : date.month + 9;
    const unsigned doy = (153 * mp + 2) / 5 + date.day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + std::int64_t(doe) - 719468;
}

// Seconds since the epoch of a date and time given in a zone `offset_minutes`
// east of UTC; nullopt when a field is out of its range.
inline std::optional<std::int64_t> unix_time(const CivilDate& date, unsigned hour, unsigned minute, unsigned second,
                                             int offset_minutes)
{
    if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31 || hour > 23 || minute > 59 ||
        second > 60)
        return std::nullopt;
    return days_from_civil(date) * 86400 + std::int64_t(hour) * 3600 + std::int64_t(minute) * 60 +
           std::int64_t(second) - std::int64_t(offset_minutes) * 60;
}

}  // namespace isolib::bytes
