// Where an opened image keeps file data compressed. The marks ("ZF") stand in
// the ISO 9660 records alone, while the Joliet and UDF names of such a file
// lead to the same data: one light walk of the ISO 9660 folders, which keeps
// nothing of them but the marks, tells where that data lies.
#pragma once

#include "zisofs.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

namespace isolib {

class ImageFile;

class CompressedIndex {
public:
    // Walks the folders below the root folder's extent; `susp_skip` is the
    // bytes every record's system use starts with (SP LEN_SKP). What cannot
    // be read is passed over: it is reported where it is listed.
    CompressedIndex(const ImageFile& image, std::uint32_t root_sector, std::uint32_t root_length, std::size_t susp_skip);

    // The mark of the data at `offset` whose first extent has that length.
    std::optional<zisofs::Marker> at(std::uint64_t offset, std::uint64_t first_extent_length) const;

private:
    struct Mark {
        zisofs::Marker marker;
        std::uint64_t first_extent_length = 0;
    };
    std::map<std::uint32_t, Mark> marks_;  // by the sector the data starts at
};

}  // namespace isolib
