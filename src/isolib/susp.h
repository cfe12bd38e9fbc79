// SUSP (System Use Sharing Protocol) and Rock Ridge entries: the reader walks
// a record's system use area and its continuation areas; the writer builds
// the entries of Rock Ridge 1.09.
#pragma once

#include "zisofs.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace isolib {
class ImageFile;
}

namespace isolib::susp {

// ------------------------------------------------------------ reading --
// What the root "." record's system use says about the volume.
struct VolumeSusp {
    bool present = false;      // a valid SP entry
    std::size_t skip = 0;      // bytes to skip in every other record (SP LEN_SKP)
    std::size_t sp_offset = 0; // 0, or 14 after a CD-XA block
    // No valid SP entry, but one whose fields are damaged: the records carry
    // entries (Rock Ridge names, marks of data stored compressed) that
    // cannot be read.
    bool damaged = false;
};
VolumeSusp detect(const std::uint8_t* system_use, std::size_t length);

// The Rock Ridge facts of one record.
struct RockRidgeFacts {
    bool any = false;  // at least one Rock Ridge entry (PX, NM, SL, TF, CL, PL, RE, PN, RR)
    bool has_name = false;
    std::string name;  // NM, its parts joined
    std::optional<std::uint32_t> mode;  // PX st_mode
    bool symlink = false;
    std::string symlink_target;
    std::optional<std::uint32_t> child_link;   // CL: extent of the relocated directory
    std::optional<std::uint32_t> parent_link;  // PL
    bool relocated = false;                    // RE
    std::optional<std::int64_t> modified;      // TF modification time, seconds since the epoch
    bool rrip_extension = false;               // an ER naming Rock Ridge
    std::optional<zisofs::Marker> compression; // ZF (or Z2): the data is stored compressed
};

// Parses the entries of a record (its system use after the SP skip) and the
// continuation areas they point to. Every length is checked; a damaged area
// throws ImageLibraryInvalidInput.
RockRidgeFacts parse(const std::uint8_t* system_use, std::size_t length, const ImageFile& image);

// The length of the entry that begins at `p`, where one does (a signature
// of two capital letters or digits, and a length that covers its header and
// fits in the `room` bytes readable); 0 where none does.
std::size_t entry_at(const std::uint8_t* p, std::size_t room);

// ------------------------------------------------------------ writing --
inline constexpr std::size_t kSpBytes = 7;
inline constexpr std::size_t kRrBytes = 5;
inline constexpr std::size_t kPxBytes = 36;
inline constexpr std::size_t kTfBytes = 26;
inline constexpr std::size_t kCeBytes = 28;
inline constexpr std::size_t kNmHeaderBytes = 5;
inline constexpr std::size_t kMaxNmChunk = 250;

enum RrFlag : std::uint8_t { kRrPx = 0x01, kRrSl = 0x04, kRrNm = 0x08, kRrTf = 0x80 };
// Which times a TF entry records, in this order, and in which form.
enum TfFlag : std::uint8_t {
    kTfCreation = 0x01,
    kTfModify = 0x02,
    kTfAccess = 0x04,
    kTfAttributes = 0x08,
    kTfLongForm = 0x80,
};

// Each appends its entry to `out`.
void append_sp_entry(std::string& out);
void append_rr_entry(std::string& out, std::uint8_t flags);
void append_px_entry(std::string& out, std::uint32_t mode, std::uint32_t links);
void append_tf_entry(std::string& out, std::int64_t modify, std::int64_t access, std::int64_t change);
// One or more NM entries carrying name, CONTINUE on all but the last. The
// first carries at most `first_part` bytes of the name (so that it can stand
// in the directory record itself, the rest in the continuation area), cut
// where a UTF-8 character ends; none are carried when `first_part` is 0.
void append_nm_entries(std::string& out, std::string_view name, std::size_t first_part = kMaxNmChunk);
void append_ce_entry(std::string& out, std::uint32_t block, std::uint32_t offset, std::uint32_t length);
// ER for RRIP_1991A (Rock Ridge 1.09 and 1.10).
void append_er_rrip_entry(std::string& out);

// The length of the entry at `entry`, as its header records it.
inline std::size_t entry_length(const char* entry) { return static_cast<unsigned char>(entry[2]); }

}  // namespace isolib::susp
