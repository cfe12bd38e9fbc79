/*
 * Reads and writes the tagged entries that Rock Ridge keeps in the system use bytes of directory
 * records. Reading walks one area entry by entry, gathers facts into a RockRidgeFacts, and then
 * follows a continuation entry to the next area until an area names no further one. Names and link
 * targets may be split over several entries and areas, so the state that joins them outlives each
 * area. Malformed input goes to damaged(), and the reads after each check rely on that call not
 * returning. The writers append entries to a byte string in the layout the reader expects.
 */
#include "susp.h"

#include "bytes.h"
#include "damage.h"
#include "ecma119.h"
#include "image_file.h"
#include "isolib/isolib.h"
#include "image_limits.h"

#include <cstring>
#include <set>
#include <utility>
#include <vector>

namespace isolib::susp {

using namespace isolib::bytes;

namespace {

// Reads two bytes of `e`, so the caller must have checked that they exist.
bool signature(const std::uint8_t* e, const char (&sig)[3]) { return e[0] == sig[0] && e[1] == sig[1]; }

// Any of these identifiers in an ER entry marks the extension when reading; only the first is ever
// written.
constexpr std::string_view kRripIds[] = {"RRIP_1991A", "IEEE_P1282", "IEEE_1282"};

// Appends SL component records to the link text.
void append_symlink(RockRidgeFacts& rr, const std::uint8_t* data, std::size_t length, bool& component_open)
{
    std::size_t i = 0;
    // Each component is a flag byte, a length byte and that many text bytes. A single leftover
    // byte is ignored.
    while (i + 2 <= length) {
        const std::uint8_t flags = data[i];
        const std::size_t len = data[i + 1];
        if (i + 2 + len > length) damaged("a Rock Ridge link component overruns its entry");
        std::string part;
        // These flags stand for fixed text, so the component's own bytes are skipped unread.
        if (flags & 0x02) part = ".";
        else if (flags & 0x04) part = "..";
        else if (flags & 0x08) part = "/";
        else part.assign(reinterpret_cast<const char*>(data + i + 2), len);

        std::string& t = rr.symlink_target;
        if (part == "/") {
            // A root component discards whatever was gathered before it.
            t = "/";
        } else {
            // The separator is left out inside a component that continues and after the root
            // slash. The components "/", "usr", "li" (marked as continuing) and "b" give
            // "/usr/lib".
            if (!component_open && !t.empty() && t.back() != '/') t += '/';
            t += part;
        }
        // Handed back to the caller, because a component may continue in the next SL entry.
        component_open = (flags & 0x01) != 0;
        if (t.size() > limits::kMaxSymlinkBytes) damaged("a Rock Ridge link target is too long");
        i += 2 + len;
    }
}

// The modification time of a TF entry's data, when it records one.
std::optional<std::int64_t> modification_time(const std::uint8_t* data, std::size_t length)
{
    if (length < 1) return std::nullopt;
    const std::uint8_t flags = data[0];
    if (!(flags & kTfModify)) return std::nullopt;
    const std::size_t size = (flags & kTfLongForm) ? 17 : 7;
    // A creation time, when present, comes before the modification time. In short form with both,
    // the time starts at 1 + 7 = 8 and the data must hold 15 bytes.
    const std::size_t at = 1 + ((flags & kTfCreation) ? size : 0);
    if (at + size > length) damaged("a Rock Ridge time entry is too short");
    return size == 17 ? ecma119::volume_time(data + at) : ecma119::recording_time(data + at);
}

}  // namespace

// Looks for the SP entry at the start of the area and 14 bytes in. A signature without the right
// length or check bytes sets `damaged` but does not stop the second look, so both `damaged` and
// `present` can be set.
VolumeSusp detect(const std::uint8_t* su, std::size_t length)
{
    VolumeSusp v;
    for (const std::size_t offset : {std::size_t(0), std::size_t(14)}) {
        if (length < offset + kSpBytes) continue;
        const std::uint8_t* e = su + offset;
        if (signature(e, "SP") && e[2] >= kSpBytes && e[4] == 0xBE && e[5] == 0xEF) {
            v.present = true;
            v.skip = e[6];
            v.sp_offset = offset;
            return v;
        }
        if (signature(e, "SP")) v.damaged = true;
    }
    return v;
}

RockRidgeFacts parse(const std::uint8_t* system_use, std::size_t length, const ImageFile& image)
{
    RockRidgeFacts rr;
    // Owns the bytes `area` points to after the first hop, so it has to outlive the walk over
    // them.
    std::vector<std::uint8_t> continuation;
    std::set<std::pair<std::uint64_t, std::uint64_t>> visited;
    const std::uint8_t* area = system_use;
    std::size_t area_length = length;
    bool name_open = false;
    bool link_open = false;
    bool link_component_open = false;
    int hops = 0;

    for (;;) {
        // Only remembered here and followed once the area is done, since entries after the CE
        // entry still count. If an area holds several, the last one wins.
        std::optional<std::pair<std::uint64_t, std::pair<std::uint64_t, std::uint64_t>>> next;  // block, offset, length
        std::size_t i = 0;
        while (i + 4 <= area_length) {
            const std::uint8_t* e = area + i;
            const std::size_t len = e[2];
            if (len < 4) {
                // Zero bytes pad the area's end; an entry's signature with a
                // length below its own header is a damaged entry.
                const auto letter = [](std::uint8_t c) { return c >= 'A' && c <= 'Z'; };
                if (letter(e[0]) && letter(e[1])) damaged("a Rock Ridge entry is shorter than its header");
                break;
            }
            if (i + len > area_length) damaged("a Rock Ridge entry overruns its area");
            const std::uint8_t* d = e + 4;
            const std::size_t dl = len - 4;
            // Ends this area only: a continuation seen earlier in it is still followed.
            if (signature(e, "ST")) break;
            if (signature(e, "CE")) {
                if (len < kCeBytes) damaged("a continuation entry is too short");
                next = {both32(e + 4), {both32(e + 12), both32(e + 20)}};
            } else if (signature(e, "NM")) {
                if (dl < 1) damaged("a Rock Ridge name entry is too short");
                const std::uint8_t flags = d[0];
                rr.any = true;
                // With either of these flags the entry carries no name text, so a name already
                // read stays.
                if (!(flags & 0x06)) {
                    // A new NM entry replaces the name unless the one before it said that it
                    // continues.
                    if (!name_open) rr.name.clear();
                    rr.name.append(reinterpret_cast<const char*>(d + 1), dl - 1);
                    rr.has_name = true;
                    if (rr.name.size() > limits::kMaxRockRidgeNameBytes) damaged("a Rock Ridge name is too long");
                }
                name_open = (flags & 0x01) != 0;
            } else if (signature(e, "PX")) {
                if (len < kPxBytes) damaged("a Rock Ridge attribute entry is too short");
                rr.any = true;
                rr.mode = both32(d);
            } else if (signature(e, "SL")) {
                if (dl < 1) damaged("a Rock Ridge link entry is too short");
                rr.any = true;
                // Starts a new target unless the previous SL entry announced a continuation, so
                // two unconnected links are not joined.
                if (!rr.symlink || !link_open) {
                    rr.symlink_target.clear();
                    link_component_open = false;
                }
                rr.symlink = true;
                append_symlink(rr, d + 1, dl - 1, link_component_open);
                link_open = (d[0] & 0x01) != 0;
            } else if (signature(e, "CL")) {
                if (len < 12) damaged("a Rock Ridge child link entry is too short");
                rr.any = true;
                rr.child_link = both32(d);
            } else if (signature(e, "PL")) {
                if (len < 12) damaged("a Rock Ridge parent link entry is too short");
                rr.any = true;
                rr.parent_link = both32(d);
            } else if (signature(e, "RE")) {
                rr.any = true;
                rr.relocated = true;
            } else if (signature(e, "TF")) {
                rr.any = true;
                rr.modified = modification_time(d, dl);
            } else if (signature(e, "RR") || signature(e, "PN")) {
                rr.any = true;
            } else if (zisofs::is_marker_signature(e)) {
                rr.compression = zisofs::parse_entry(e, len);
            } else if (signature(e, "ER")) {
                // The three text lengths are checked together against the entry before the
                // identifier is read.
                if (len < 8 || std::size_t(8) + d[0] + d[1] + d[2] > len) damaged("an extension entry is malformed");
                const std::string_view id(reinterpret_cast<const char*>(e + 8), d[0]);
                for (const auto known : kRripIds)
                    if (id == known) rr.rrip_extension = true;
            }
            i += len;
        }

        if (!next) break;
        const auto [block, where] = *next;
        const auto [offset, cl] = where;
        if (++hops > limits::kMaxContinuationHops) damaged("too many Rock Ridge continuation areas");
        // Keyed by place alone: coming back to the same block and offset is a loop whatever length
        // is given.
        if (!visited.insert({block, offset}).second) damaged("Rock Ridge continuation areas form a loop");
        // The order matters: `offset` is known to be below the sector size before it is
        // subtracted, so the difference cannot wrap.
        if (offset >= limits::kSector || cl > limits::kSector - offset || cl == 0)
            damaged("a Rock Ridge continuation area lies outside its sector");
        const std::uint64_t at = block * std::uint64_t(limits::kSector) + offset;
        if (!image.contains(at, cl)) damaged("a Rock Ridge continuation area lies beyond the end of the file");
        // Replaces the buffer the old `area` may point into, so pointer and length are set anew
        // right after.
        continuation = image.read(at, cl);
        area = continuation.data();
        area_length = continuation.size();
    }
    return rr;
}

// Tells the length of the entry at `p`, or 0 when none fits there. It checks only the header's
// form, and reports nothing as damaged.
std::size_t entry_at(const std::uint8_t* p, std::size_t room)
{
    const auto signature_character = [](std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    if (room < 4 || !signature_character(p[0]) || !signature_character(p[1])) return 0;
    const std::size_t length = p[2];
    return length >= 4 && length <= room ? length : 0;
}

// ------------------------------------------------------------ writing --
namespace {
// Appends an entry of `length` bytes, zeroed behind its header, and returns
// where it starts; valid until `out` grows again.
std::uint8_t* append_entry(std::string& out, const char (&sig)[3], std::size_t length)
{
    // The length is stored in one byte, so an entry must not exceed 255 bytes.
    const std::size_t at = out.size();
    out.resize(at + length, '\0');
    auto* e = reinterpret_cast<std::uint8_t*>(out.data() + at);
    e[0] = std::uint8_t(sig[0]);
    e[1] = std::uint8_t(sig[1]);
    e[2] = std::uint8_t(length);
    e[3] = 1;
    return e;
}
}  // namespace

void append_sp_entry(std::string& out)
{
    std::uint8_t* e = append_entry(out, "SP", kSpBytes);
    e[4] = 0xBE;
    e[5] = 0xEF;
    e[6] = 0;
}

void append_rr_entry(std::string& out, std::uint8_t flags) { append_entry(out, "RR", kRrBytes)[4] = flags; }

void append_px_entry(std::string& out, std::uint32_t mode, std::uint32_t links)
{
    std::uint8_t* e = append_entry(out, "PX", kPxBytes);
    put_both32(e + 4, mode);
    put_both32(e + 12, links);
    // Owner and group are recorded as 0.
    put_both32(e + 20, 0);
    put_both32(e + 28, 0);
}

void append_tf_entry(std::string& out, std::int64_t modify, std::int64_t access, std::int64_t change)
{
    std::uint8_t* e = append_entry(out, "TF", kTfBytes);
    // The flags must match the times that follow: 7 bytes each, in the order modification, access,
    // attribute change.
    e[4] = kTfModify | kTfAccess | kTfAttributes;  // short form
    ecma119::put_recording_time(e + 5, modify);
    ecma119::put_recording_time(e + 12, access);
    ecma119::put_recording_time(e + 19, change);
}

// Splits a name over as many NM entries as it needs, all but the last marked as continuing, which
// parse() joins again. `first_part` limits the first entry's text, and has no effect unless it is
// below both the chunk limit and the name's size.
void append_nm_entries(std::string& out, std::string_view name, std::size_t first_part)
{
    std::size_t pos = 0;
    if (first_part < std::min(kMaxNmChunk, name.size())) {
        // The first part ends before a byte that starts a character.
        std::size_t n = first_part;
        while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
        // For "abcdé" in UTF-8 and a first part of 5, byte 5 is inside the last character, so n
        // drops to 4 and "abcd" goes first. If n reaches 0, no short first entry is written.
        if (n > 0) {
            std::uint8_t* e = append_entry(out, "NM", kNmHeaderBytes + n);
            e[4] = 0x01;
            std::memcpy(e + kNmHeaderBytes, name.data(), n);
            pos = n;
        }
    }
    // Runs at least once, so an empty name still gets one entry without text. Cuts here may fall
    // inside a character, which joining the bytes undoes.
    do {
        const std::size_t n = std::min(kMaxNmChunk, name.size() - pos);
        std::uint8_t* e = append_entry(out, "NM", kNmHeaderBytes + n);
        e[4] = pos + n < name.size() ? 0x01 : 0x00;
        std::memcpy(e + kNmHeaderBytes, name.data() + pos, n);
        pos += n;
    } while (pos < name.size());
}

void append_ce_entry(std::string& out, std::uint32_t block, std::uint32_t offset, std::uint32_t length)
{
    std::uint8_t* e = append_entry(out, "CE", kCeBytes);
    put_both32(e + 4, block);
    put_both32(e + 12, offset);
    put_both32(e + 20, length);
}

void append_er_rrip_entry(std::string& out)
{
    static constexpr std::string_view id = "RRIP_1991A";
    static constexpr std::string_view des =
        "THE ROCK RIDGE INTERCHANGE PROTOCOL PROVIDES SUPPORT FOR POSIX FILE SYSTEM SEMANTICS";
    static constexpr std::string_view src =
        "PLEASE CONTACT DISC PUBLISHER FOR SPECIFICATION SOURCE.  SEE PUBLISHER IDENTIFIER IN PRIMARY "
        "VOLUME DESCRIPTOR FOR CONTACT INFORMATION.";
    // Comes to 8 + 10 + 84 + 135 = 237 bytes, which leaves little room below the 255 that the
    // length byte can hold if a text is changed.
    std::uint8_t* e = append_entry(out, "ER", 8 + id.size() + des.size() + src.size());
    e[4] = std::uint8_t(id.size());
    e[5] = std::uint8_t(des.size());
    e[6] = std::uint8_t(src.size());
    e[7] = 1;
    std::memcpy(e + 8, id.data(), id.size());
    std::memcpy(e + 8 + id.size(), des.data(), des.size());
    std::memcpy(e + 8 + id.size() + des.size(), src.data(), src.size());
}

}  // namespace isolib::susp
