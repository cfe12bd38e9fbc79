// File identifier descriptors: the entries of a folder's data, each naming
// one file entry.
#pragma once

#include "udf/structures.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace isolib::udf {

enum FileCharacteristics : std::uint8_t {
    kHidden = 0x01,
    kDirectory = 0x02,
    kDeleted = 0x04,
    kParent = 0x08,
};

struct FileIdentifier {
    std::uint8_t characteristics = 0;
    LongAd icb;             // the file entry it names
    std::string name;       // recorded name: compression id, then the characters

    bool is_parent() const { return characteristics & kParent; }
    bool is_deleted() const { return characteristics & kDeleted; }
    bool is_directory() const { return characteristics & kDirectory; }
};

// Every identifier in a folder's data, deleted ones left out. Throws
// ImageLibraryInvalidInput when one is damaged or there are too many.
std::vector<FileIdentifier> parse_file_identifiers(const std::vector<std::uint8_t>& data);

// Bytes that an identifier with a recorded name of `name_length` bytes takes, padding included.
std::size_t file_identifier_size(std::size_t name_length);

// Encodes an identifier at p (file_identifier_size() bytes, zeroed);
// `location` is the block that holds its first byte.
void encode_file_identifier(std::uint8_t* p, const FileIdentifier& fid, std::uint32_t location);

}  // namespace isolib::udf
