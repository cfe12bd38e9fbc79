/*
 * Walks the ISO 9660 folder tree once, with a stack of pending folders instead of recursion, and
 * notes each sector where marked compressed data begins. The constructor does all the reading: it
 * loads one folder at a time into a reused buffer, queues subfolders and stores file marks in
 * marks_. After that, at() only consults the map and reads nothing from the image.
 */
#include "compressed_index.h"

#include "ecma119.h"
#include "image_file.h"
#include "image_limits.h"
#include "isolib/isolib.h"
#include "susp.h"

#include <unordered_set>
#include <utility>
#include <vector>

namespace isolib {

CompressedIndex::CompressedIndex(const ImageFile& image, std::uint32_t root_sector, std::uint32_t root_length,
                                 std::size_t susp_skip)
{
    struct Folder {
        std::uint32_t sector, length;
        int depth;
    };
    std::vector<Folder> pending{{root_sector, root_length, 0}};
    std::unordered_set<std::uint32_t> seen{root_sector};
    std::vector<std::uint8_t> data;
    std::uint64_t bytes_read = 0;
    while (!pending.empty()) {
        const Folder folder = pending.back();
        pending.pop_back();
        const std::uint64_t bytes = limits::sectors_for(folder.length) * limits::kSector;
        const std::uint64_t offset = std::uint64_t(folder.sector) * limits::kSector;
        if (folder.length == 0 || folder.length > limits::kMaxDirectoryBytes || !image.contains(offset, bytes)) continue;
        if ((bytes_read += bytes) > image.size()) return;  // folders that overlap: the image is damaged
        data.resize(std::size_t(bytes));
        image.read_at(offset, data.data(), data.size());
        for (std::size_t pos = 0; pos < data.size();) {
            const auto view = ecma119::decode_record(data.data() + pos, data.size() - pos);
            if (!view) {
                // A zero length byte ends the records of one sector, not of the folder, so the
                // scan resumes at the next multiple of kSector.
                pos = (pos / limits::kSector + 1) * limits::kSector;
                continue;
            }
            pos += view->length;
            if (view->flags & ecma119::kAssociated) continue;
            const std::uint32_t sector = view->extent + view->ear_length;
            if (view->flags & ecma119::kDirectory) {
                // The depth test comes before the insert, so a folder refused as too deep is not
                // marked as seen. A sector already in the set is not queued again, which stops
                // folders that point back to an ancestor.
                if (folder.depth < kMaxFolderDepth && view->identifier != ecma119::kDotIdentifier &&
                    view->identifier != ecma119::kDotDotIdentifier && seen.insert(sector).second)
                    pending.push_back({sector, view->data_length, folder.depth + 1});
                continue;
            }
            if (view->system_use_length <= susp_skip || view->data_length == 0) continue;
            try {
                // emplace keeps the first mark stored for a sector, so further records of the same
                // data change nothing.
                if (const auto marker =
                        susp::compression(view->system_use + susp_skip, view->system_use_length - susp_skip, image))
                    marks_.emplace(sector, Mark{*marker, view->data_length});
            } catch (const ImageLibraryInvalidInput&) {
                // A damaged record: its folder's listing says so.
            }
        }
    }
}

std::optional<zisofs::Marker> CompressedIndex::at(std::uint64_t offset, std::uint64_t first_extent_length) const
{
    if (offset % limits::kSector != 0) return std::nullopt;
    const auto it = marks_.find(std::uint32_t(offset / limits::kSector));
    // The length must agree as well as the sector, or the data is treated as unmarked.
    if (it == marks_.end() || it->second.first_extent_length != first_extent_length) return std::nullopt;
    return it->second.marker;
}

}  // namespace isolib
