// Named limits for everything the reader takes from an image and everything
// the writer accepts. A value beyond one of these is a damaged image (or a
// refused request), never a reason to read on.
#pragma once

#include <cstdint>

namespace isolib::limits {

inline constexpr std::uint32_t kSector = 2048;

// The sectors that `bytes` bytes take up.
inline constexpr std::uint64_t sectors_for(std::uint64_t bytes) { return (bytes + kSector - 1) / kSector; }

// Volume descriptors are scanned from sector 16 for at most this many sectors.
inline constexpr int kMaxVolumeDescriptors = 64;

// A single directory extent is read in one go; none may be larger than this.
inline constexpr std::uint64_t kMaxDirectoryBytes = 16ULL << 20;

// Directory records of one image parsed in all, over every tree.
inline constexpr std::uint64_t kMaxRecordsPerImage = 8'000'000;

// Components of one path looked up in an image.
inline constexpr std::size_t kMaxPathDepth = 4096;

// Sections of one multi-extent file.
inline constexpr std::size_t kMaxFileSections = 4096;

// SUSP: continuation areas followed for one record, and bytes of Rock Ridge
// name and symbolic link text accepted.
inline constexpr int kMaxContinuationHops = 32;
inline constexpr std::size_t kMaxRockRidgeNameBytes = 1024;
inline constexpr std::size_t kMaxSymlinkBytes = 4096;

// Writer: the longest names each tree takes.
// 255 UTF-16 units of a macOS name can take 765 bytes of UTF-8; the name still
// fits one continuation area beside the other entries, and the reader takes it.
inline constexpr std::size_t kMaxRockRidgeNameToWrite = 1023;
inline constexpr std::size_t kMaxJolietCharacters = 64;
// A Joliet identifier of more than 103 UTF-16 units (206 bytes) does not fit
// the directory record that readers accept (they cut longer ones).
inline constexpr std::size_t kMaxJolietIdentifierBytes = 206;
// ISO 9660:1999 identifiers: 207 bytes, 193 when Rock Ridge entries share
// the record (room is left for one continuation entry).
inline constexpr std::size_t kMaxIso1999Identifier = 207;
inline constexpr std::size_t kMaxIso1999IdentifierWithRockRidge = 193;
// Path table parent numbers are 16 bits wide.
inline constexpr std::size_t kMaxDirectoriesPerTree = 65535;
// ISO 9660:1988 allows eight directory levels (the root is the first).
inline constexpr int kMaxDepthBelowLevel4 = 8;

}  // namespace isolib::limits
