/*
 * Converts ISO 9660 structures between raw sector bytes and the library's types, and orders
 * identifiers for sorting. Encoders write into buffers the caller has sized, and decoders read
 * from fixed offsets. Only decode_record throws on malformed bytes; the date readers and
 * joliet_level return nullopt, and is_sound_record returns false. The sort functions share one
 * template over code units, so 8-bit and 16-bit identifiers follow the same rule. Nothing here
 * keeps state between calls.
 */
#include "ecma119.h"

#include "bytes.h"
#include "damage.h"
#include "isolib/isolib.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

namespace isolib::ecma119 {

using namespace isolib::bytes;

namespace {

std::tm utc(std::int64_t unix_seconds)
{
    const std::time_t t = static_cast<std::time_t>(unix_seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return tm;
}

void put_digits(std::uint8_t* p, int value, int width)
{
    // Fills from the right, so short values get leading zeros: 7 in width 2 becomes "07". Digits
    // beyond the width are dropped, so callers pass values that fit.
    for (int i = width - 1; i >= 0; --i) {
        p[i] = std::uint8_t('0' + value % 10);
        value /= 10;
    }
}

std::string field(const std::uint8_t* p, std::size_t n) { return to_string(p, n); }

}  // namespace

// ------------------------------------------------------------- dates --
void put_recording_time(std::uint8_t* p, std::int64_t unix_seconds)
{
    const std::tm tm = utc(unix_seconds);
    // Both tm_year and the recorded byte count from 1900, so one byte reaches from 1900 to 2155. A
    // year outside that is clamped while the other fields stay as they are.
    p[0] = std::uint8_t(std::clamp(tm.tm_year, 0, 255));
    p[1] = std::uint8_t(tm.tm_mon + 1);
    p[2] = std::uint8_t(tm.tm_mday);
    p[3] = std::uint8_t(tm.tm_hour);
    p[4] = std::uint8_t(tm.tm_min);
    p[5] = std::uint8_t(std::min(tm.tm_sec, 59));
    p[6] = 0;
}

void put_volume_time(std::uint8_t* p, std::int64_t unix_seconds)
{
    const std::tm tm = utc(unix_seconds);
    put_digits(p, std::clamp(tm.tm_year + 1900, 1, 9999), 4);
    put_digits(p + 4, tm.tm_mon + 1, 2);
    put_digits(p + 6, tm.tm_mday, 2);
    put_digits(p + 8, tm.tm_hour, 2);
    put_digits(p + 10, tm.tm_min, 2);
    put_digits(p + 12, std::min(tm.tm_sec, 59), 2);
    put_digits(p + 14, 0, 2);
    p[16] = 0;
}

namespace {

// A recorded offset from UTC, in minutes. One out of range (genisoimage
// records such offsets for dates past 2038) is taken as UTC, as other
// readers take it: the date itself still stands.
int zone_minutes(std::uint8_t recorded)
{
    // The byte is signed and counts quarter hours: 0xF0 is -16, which gives -240 minutes, four
    // hours west of UTC. A byte of 100 lies above 52 and gives 0.
    const auto quarters = std::int8_t(recorded);
    return quarters < -48 || quarters > 52 ? 0 : quarters * 15;
}

}  // namespace

std::optional<std::int64_t> recording_time(const std::uint8_t* p)
{
    if (p[1] == 0 && p[2] == 0) return std::nullopt;  // not recorded
    return unix_time({1900 + std::int64_t(p[0]), p[1], p[2]}, p[3], p[4], p[5], zone_minutes(p[6]));
}

std::optional<std::int64_t> volume_time(const std::uint8_t* p)
{
    int fields[6] = {};
    const int widths[6] = {4, 2, 2, 2, 2, 2};
    // The pointer runs on across all six fields, 14 characters in total. The hundredths at offsets
    // 14 and 15 are not read, so they can hold anything without making the date invalid.
    const std::uint8_t* digit = p;
    for (int k = 0; k < 6; ++k) {
        for (int i = 0; i < widths[k]; ++i, ++digit) {
            if (*digit < '0' || *digit > '9') return std::nullopt;
            fields[k] = fields[k] * 10 + (*digit - '0');
        }
    }
    if (fields[0] == 0) return std::nullopt;  // "not specified"
    return unix_time({fields[0], unsigned(fields[1]), unsigned(fields[2])}, unsigned(fields[3]), unsigned(fields[4]),
                     unsigned(fields[5]), zone_minutes(p[16]));
}

void put_volume_time_unset(std::uint8_t* p)
{
    // Sixteen '0' digits give year 0, which volume_time reads back as nullopt.
    std::memset(p, '0', 16);
    p[16] = 0;
}

// ------------------------------------------------- directory records --
std::optional<RecordView> decode_record(const std::uint8_t* p, std::size_t room)
{
    if (room == 0 || p[0] == 0) return std::nullopt;
    RecordView r;
    r.length = p[0];
    // The minimum of 34 bytes and the check against `room` must both pass before p[32] is read;
    // together they put every fixed field inside the readable bytes.
    if (r.length < kRecordFixedBytes + 1) damaged("a directory record is too short");
    if (r.length > room) damaged("a directory record runs past the end of its sector");
    const std::size_t id_len = p[32];
    if (id_len == 0) damaged("a directory record has no identifier");
    if (kRecordFixedBytes + id_len > r.length) damaged("a directory record's identifier is longer than the record");
    r.ear_length = p[1];
    r.extent = both32(p + 2);
    r.data_length = both32(p + 10);
    r.flags = p[25];
    r.time = recording_time(p + 18);
    r.identifier = std::string_view(reinterpret_cast<const char*>(p + kRecordFixedBytes), id_len);
    // A record may end right after an even-length identifier, without the pad byte. With an
    // identifier of 4 and a length of 37, the area would end at 38; the minimum brings it back to
    // 37, so the system use length becomes 0 instead of wrapping around.
    const std::size_t su_start = std::min<std::size_t>(kRecordFixedBytes + identifier_area(id_len), r.length);
    r.system_use = p + su_start;
    r.system_use_length = r.length - su_start;
    return r;
}

bool is_sound_record(const std::uint8_t* p, std::size_t room)
{
    // `room` is tested first, so that p[0] and the fixed fields can be read at all. Unlike
    // decode_record, this answers false for a bad record, since it is meant to probe arbitrary
    // bytes.
    if (room < kRecordFixedBytes + 1 || p[0] < kRecordFixedBytes + 1 || p[0] > room) return false;
    const std::size_t length = p[0];
    const std::size_t identifier_length = p[32];
    if (identifier_length == 0 || kRecordFixedBytes + identifier_length > length) return false;
    // Both byte orders of the extent, the data length and the volume sequence number.
    const auto mirrored = [p](std::size_t at, std::size_t width) {
        // The big-endian half is the little-endian half reversed, so bytes are compared from the
        // outside in: for offset 2 and width 4, p[2] with p[9], down to p[5] with p[6].
        for (std::size_t i = 0; i < width; ++i)
            if (p[at + i] != p[at + 2 * width - 1 - i]) return false;
        return true;
    };
    if (!mirrored(2, 4) || !mirrored(10, 4) || !mirrored(28, 2)) return false;
    constexpr std::uint8_t kReservedFlags = 0x60;
    if (p[25] & kReservedFlags) return false;
    const std::uint8_t* date = p + 18;
    if (date[1] == 0 && date[2] == 0) return true;  // no date recorded
    // Second 60 fails here although unix_time accepts it. The zone byte is not tested.
    return date[1] >= 1 && date[1] <= 12 && date[2] >= 1 && date[2] <= 31 && date[3] < 24 && date[4] < 60 &&
           date[5] < 60;
}

void encode_record(std::uint8_t* p, const RecordFields& f)
{
    // The size must not exceed kMaxRecordBytes, because the length is stored in one byte. An
    // identifier of 4 bytes without system use takes 33 + 5 = 38. Clearing the whole size first
    // leaves the pad bytes zero.
    const std::size_t size = record_size(f.identifier.size(), f.system_use.size());
    std::memset(p, 0, size);
    p[0] = std::uint8_t(size);
    p[1] = 0;
    put_both32(p + 2, f.extent);
    put_both32(p + 10, f.data_length);
    put_recording_time(p + 18, f.time);
    p[25] = f.flags;
    p[26] = 0;
    p[27] = 0;
    put_both16(p + 28, 1);
    p[32] = std::uint8_t(f.identifier.size());
    std::memcpy(p + kRecordFixedBytes, f.identifier.data(), f.identifier.size());
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!f.system_use.empty())
        std::memcpy(p + kRecordFixedBytes + identifier_area(f.identifier.size()), f.system_use.data(),
                    f.system_use.size());
}

// ------------------------------------------------ volume descriptors --
bool is_descriptor(const std::uint8_t* sector) { return std::memcmp(sector + 1, "CD001", 5) == 0; }

std::array<std::uint8_t, 32> decode_escape_sequences(const std::uint8_t* s)
{
    std::array<std::uint8_t, 32> escapes;
    std::memcpy(escapes.data(), s + 88, escapes.size());
    return escapes;
}

std::array<std::uint8_t, kRootRecordBytes> decode_root_record(const std::uint8_t* s)
{
    std::array<std::uint8_t, kRootRecordBytes> root;
    std::memcpy(root.data(), s + 156, root.size());
    return root;
}

PrimaryVolumeDescriptor decode_primary_fields(const std::uint8_t* s)
{
    PrimaryVolumeDescriptor pvd;
    // Text fields are taken at their full width, so the padding spaces come along.
    pvd.system_identifier = field(s + 8, 32);
    pvd.volume_identifier = field(s + 40, 32);
    pvd.space_size = both32(s + 80);
    pvd.log_block_size = both16(s + 128);
    pvd.volume_set_identifier = field(s + 190, 128);
    pvd.publisher_identifier.text = field(s + 318, 128);
    pvd.preparer_identifier.text = field(s + 446, 128);
    pvd.application_identifier.text = field(s + 574, 128);
    return pvd;
}

void encode_volume_descriptor(std::uint8_t* s, const VolumeDescriptor& vd)
{
    // Clearing first leaves the reserved bytes, and whatever is not written below, at zero.
    std::memset(s, 0, 2048);
    s[0] = vd.type;
    std::memcpy(s + 1, "CD001", 5);
    s[6] = vd.version;
    put_padded(s + 8, 32, vd.system_identifier);
    put_padded(s + 40, 32, vd.volume_identifier);
    put_both32(s + 80, vd.space_size);
    std::memcpy(s + 88, vd.escape_sequences.data(), 32);
    // The volume set size and the sequence number of this volume: a set of one.
    put_both16(s + 120, 1);
    put_both16(s + 124, 1);
    put_both16(s + 128, vd.logical_block_size);
    put_both32(s + 132, vd.path_table_size);
    // The L table's location is recorded little-endian only and the M table's big-endian only,
    // unlike the both-endian fields around them. The zeros say that there is no optional second
    // copy of either table.
    put_le32(s + 140, vd.l_path_table);
    put_le32(s + 144, 0);
    put_be32(s + 148, vd.m_path_table);
    put_be32(s + 152, 0);
    std::memcpy(s + 156, vd.root_record.data(), kRootRecordBytes);
    put_padded(s + 190, 128, vd.volume_set_identifier);
    put_padded(s + 318, 128, vd.publisher_identifier);
    put_padded(s + 446, 128, vd.preparer_identifier);
    put_padded(s + 574, 128, vd.application_identifier);
    put_padded(s + 702, 37, vd.copyright_file);
    put_padded(s + 739, 37, vd.abstract_file);
    put_padded(s + 776, 37, vd.bibliographic_file);
    put_volume_time(s + 813, vd.time);
    put_volume_time(s + 830, vd.time);
    // The four dates are creation, modification, expiration and effective; only the expiration is
    // left unspecified.
    put_volume_time_unset(s + 847);
    put_volume_time(s + 864, vd.time);
    s[881] = vd.file_structure_version;
    std::memset(s + 883, ' ', 512);  // application use
}

void encode_terminator(std::uint8_t* s)
{
    std::memset(s, 0, 2048);
    s[0] = kTerminator;
    std::memcpy(s + 1, "CD001", 5);
    s[6] = 1;
}

std::optional<int> joliet_level(const std::array<std::uint8_t, 32>& e)
{
    // The sequence may stand anywhere in the 32 bytes, so each position that has room for three
    // bytes is tried. An unknown third byte does not end the search.
    for (std::size_t i = 0; i + 2 < e.size(); ++i) {
        if (e[i] != 0x25 || e[i + 1] != 0x2F) continue;
        switch (e[i + 2]) {
        case 0x40: return 1;
        case 0x43: return 2;
        case 0x45: return 3;
        default: break;
        }
    }
    return std::nullopt;
}

std::array<std::uint8_t, 32> joliet_escapes(int level)
{
    std::array<std::uint8_t, 32> e{};
    e[0] = 0x25;
    e[1] = 0x2F;
    // A level other than 1 or 2 is written as level 3.
    e[2] = level == 1 ? 0x40 : level == 2 ? 0x43 : 0x45;
    return e;
}

// ------------------------------------------------------- path tables --
void encode_path_table_record(std::uint8_t* p, std::string_view identifier, std::uint32_t extent,
                              std::uint16_t parent_number, bool big_endian)
{
    p[0] = std::uint8_t(identifier.size());
    p[1] = 0;
    if (big_endian) {
        put_be32(p + 2, extent);
        put_be16(p + 6, parent_number);
    } else {
        put_le32(p + 2, extent);
        put_le16(p + 6, parent_number);
    }
    std::memcpy(p + 8, identifier.data(), identifier.size());
    // The fixed part here is 8 bytes, so an odd identifier needs the pad byte, whereas the 33
    // fixed bytes of a directory record need it after an even one. An identifier of 5 gives 13
    // bytes and is padded to 14, as path_table_record_size counts.
    if (identifier.size() % 2) p[8 + identifier.size()] = 0;
}

// ------------------------------------------------------- sort orders --
namespace {

// The code units of an identifier: bytes, or UTF-16 big-endian units.
struct ByteUnits {
    std::string_view s;
    std::size_t size() const { return s.size(); }
    // The cast to unsigned keeps bytes from 0x80 up above ASCII in the order, even where char is
    // signed.
    std::uint32_t operator[](std::size_t i) const { return static_cast<unsigned char>(s[i]); }
};

struct Utf16Units {
    std::string_view s;
    // An odd trailing byte makes no unit and is left out, so operator[] stays inside the view.
    std::size_t size() const { return s.size() / 2; }
    std::uint32_t operator[](std::size_t i) const
    {
        return (std::uint32_t(static_cast<unsigned char>(s[2 * i])) << 8) | static_cast<unsigned char>(s[2 * i + 1]);
    }
};

// An identifier split into name, extension and version, as unit positions.
struct SortKey {
    // Ends are exclusive. "READ.ME;12" gives name_end 4, an extension from 5 to 7 and version 12.
    std::size_t name_end = 0, extension_begin = 0, extension_end = 0;
    long version = 0;
};

template <class Units>
SortKey make_key(const Units& u)
{
    SortKey k;
    std::size_t end = u.size();
    for (std::size_t i = 0; i < u.size(); ++i) {
        if (u[i] != ';') continue;
        // Characters other than digits are skipped. Stopping once the version reaches 100000 keeps
        // it below 1000000, so a long run of digits cannot overflow.
        for (std::size_t j = i + 1; j < u.size() && k.version < 100000; ++j)
            if (u[j] >= '0' && u[j] <= '9') k.version = k.version * 10 + long(u[j] - '0');
        end = i;
        break;
    }
    std::size_t dot = end;
    // The search runs backwards from the version, so the last dot separates the extension: "A.B.C"
    // has the name "A.B".
    for (std::size_t i = end; i-- > 0;) {
        if (u[i] == '.') {
            dot = i;
            break;
        }
    }
    // A leading dot does not split: ".ABC" is all name. Without an extension, both of its
    // positions are set to `end`, an empty run that compares as spaces.
    if (dot != end && dot != 0) k = {dot, dot + 1, end, k.version};
    else k = {end, end, end, k.version};
    return k;
}

// The two runs compared as if the shorter were padded with spaces.
template <class Units>
int compare_padded(const Units& a, std::size_t a_begin, std::size_t a_end, const Units& b, std::size_t b_begin,
                   std::size_t b_end)
{
    const std::size_t n = std::max(a_end - a_begin, b_end - b_begin);
    for (std::size_t i = 0; i < n; ++i) {
        // "AB" against "ABC" compares a space with 'C', so "AB" comes first; "AB" and "AB " are
        // equal.
        const std::uint32_t x = a_begin + i < a_end ? a[a_begin + i] : ' ';
        const std::uint32_t y = b_begin + i < b_end ? b[b_begin + i] : ' ';
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

template <class Units>
bool key_less(const Units& a, const Units& b)
{
    const SortKey ka = make_key(a);
    const SortKey kb = make_key(b);
    if (const int c = compare_padded(a, 0, ka.name_end, b, 0, kb.name_end)) return c < 0;
    if (const int c = compare_padded(a, ka.extension_begin, ka.extension_end, b, kb.extension_begin, kb.extension_end))
        return c < 0;
    // The comparison is reversed, so "A;2" sorts before "A;1". Equal keys give false both ways, as
    // a sort needs; "A" and "A." are such a pair, although their bytes differ.
    return ka.version > kb.version;
}

}  // namespace

bool iso_identifier_less(std::string_view a, std::string_view b) { return key_less(ByteUnits{a}, ByteUnits{b}); }

bool joliet_identifier_less(std::string_view a, std::string_view b)
{
    return key_less(Utf16Units{a}, Utf16Units{b});
}

}  // namespace isolib::ecma119
