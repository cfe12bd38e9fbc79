/*
 * Converts between a folder's raw data and its list of identifiers. The parser steps from one
 * variable-length record to the next, checking that each fits before reading its name, and the
 * encoder writes one record at a time. Both rely on records being padded to a multiple of four
 * bytes.
 */
#include "udf/file_identifier.h"

#include "bytes.h"
#include "udf/volume.h"

#include <algorithm>
#include <cstring>

namespace isolib::udf {

using bytes::le16;
using bytes::put_le16;

namespace {
constexpr std::size_t kHeader = 38;
constexpr std::size_t kMaxIdentifiers = std::size_t(1) << 20;
}  // namespace

// Rounds up to four: a 5-byte name gives 38 + 5 = 43, so 44 bytes.
std::size_t file_identifier_size(std::size_t name_length) { return (kHeader + name_length + 3) / 4 * 4; }

std::vector<FileIdentifier> parse_file_identifiers(const std::vector<std::uint8_t>& data)
{
    std::vector<FileIdentifier> result;
    // Room for as many as the data could hold (names of one byte each), up
    // to as many as a folder may hold.
    result.reserve(std::min(data.size() / file_identifier_size(1), kMaxIdentifiers));
    std::size_t offset = 0;
    while (offset < data.size()) {
        const std::size_t left = data.size() - offset;
        const std::uint8_t* p = data.data() + offset;
        if (left < kHeader) damaged("a folder ends inside a file identifier");
        const auto tag = read_tag(p, left);
        if (!tag || tag->id != std::uint16_t(TagId::file_identifier))
            damaged("a folder holds something that is not a file identifier");
        const std::size_t name_length = p[19];
        const std::size_t use_length = le16(p + 36);
        // The implementation use area lies between the fixed header and the name, so both lengths
        // count.
        const std::size_t unpadded = kHeader + use_length + name_length;
        if (unpadded > left) damaged("a file identifier runs past the end of its folder");
        FileIdentifier fid;
        fid.characteristics = p[18];
        fid.icb = decode_long_ad(p + 20);
        fid.name.assign(reinterpret_cast<const char*>(p + kHeader + use_length), name_length);
        // Deleted identifiers are still checked and stepped over, but do not count towards the
        // limit.
        if (!fid.is_deleted()) {
            if (result.size() >= kMaxIdentifiers) damaged("a folder holds too many entries");
            result.push_back(std::move(fid));
        }
        // The last record may lack its padding: with 43 bytes left and 43 used, the step is 43,
        // not 44.
        offset += std::min(left, (unpadded + 3) / 4 * 4);
    }
    return result;
}

void encode_file_identifier(std::uint8_t* p, const FileIdentifier& fid, std::uint32_t location)
{
    put_le16(p + 16, 1);  // file version number
    p[18] = fid.characteristics;
    // The length has one byte, so a name may have at most 255 bytes.
    p[19] = std::uint8_t(fid.name.size());
    encode_long_ad(p + 20, fid.icb);
    put_le16(p + 36, 0);
    std::memcpy(p + kHeader, fid.name.data(), fid.name.size());
    seal_tag(p, TagId::file_identifier, location, file_identifier_size(fid.name.size()));
}

}  // namespace isolib::udf
