// The index of the ISO 9660 records by the sector their file's data starts
// at, with what each says of that data (stored, marked stored compressed, or
// marks that cannot be read): the Joliet and UDF records of the same data
// look their form up in it.
#include "reader.h"

#include "image_limits.h"

#include <algorithm>
#include <unordered_set>

namespace isolib {

namespace {

// The order of the ISO 9660 records' marks: by the sector their data starts at.
constexpr auto by_sector = [](const auto& a, const auto& b) { return a.sector < b.sector; };

}  // namespace

const OpenedImage::IsoFileMarks& OpenedImage::iso_file_marks()
{
    if (iso_file_marks_) return *iso_file_marks_;
    IsoFileMarks marks;
    if (!iso_root_sound_) marks.unread = "the ISO 9660 root folder cannot be found";
    // Every folder of the ISO 9660 hierarchy as recorded, relocated folders
    // where they are recorded, each once.
    std::vector<Location> folders;
    std::unordered_set<std::uint32_t> seen;
    if (iso_root_sound_) {
        folders.push_back(iso_root_);
        seen.insert(iso_root_.sector);
    }
    while (!folders.empty()) {
        const Location folder = folders.back();
        folders.pop_back();
        DirectoryPtr dir;
        try {
            dir = directory(Hierarchy::iso, folder);
        } catch (const ImageLibraryInvalidInput& e) {
            if (marks.unread.empty()) marks.unread = std::string("an ISO 9660 folder cannot be read (") + e.what() + ")";
            continue;
        }
        for (const Entry& e : dir->entries) {
            const Record& r = e.record;
            if (r.kind == Record::Kind::directory) {
                if (seen.insert(r.extent.sector).second) folders.push_back({r.extent.sector, r.extent.length});
                continue;
            }
            if (r.kind != Record::Kind::file || r.extent.length == 0 || r.child_link()) continue;
            IsoFileMark mark{r.extent.sector, r.extent.length, IsoFileMark::State::stored, 0};
            if (susp_.damaged || r.entries_damaged) {
                mark.state = IsoFileMark::State::unreadable;
            } else if (r.compression()) {
                mark.state = IsoFileMark::State::marked;
                mark.marker = std::uint32_t(marks.markers.size());
                marks.markers.push_back(*r.compression());
                // A mark whose record places the data past the end of the
                // image cannot tell which data it is for: data no record
                // holds may be that data.
                const std::uint64_t offset = std::uint64_t(r.extent.sector) * limits::kSector;
                if (marks.unread.empty() && !file_->contains(offset, r.extent.length))
                    marks.unread = "a record marked stored compressed places its data past the end of the image";
            }
            marks.files.push_back(mark);
        }
    }
    // Where a writer laid the data out in the order this walk meets it, the
    // marks come sorted already.
    if (!std::is_sorted(marks.files.begin(), marks.files.end(), by_sector))
        std::sort(marks.files.begin(), marks.files.end(), by_sector);
    marks.files.shrink_to_fit();
    iso_file_marks_ = std::move(marks);
    return *iso_file_marks_;
}

std::span<const OpenedImage::IsoFileMark> OpenedImage::iso_marks_at(std::uint64_t offset)
{
    if (offset % limits::kSector != 0 || offset / limits::kSector > UINT32_MAX) return {};
    const std::vector<IsoFileMark>& files = iso_file_marks().files;
    const auto sector = std::uint32_t(offset / limits::kSector);
    const auto [first, last] = std::equal_range(files.begin(), files.end(), IsoFileMark{sector, 0, {}, 0}, by_sector);
    return {first, last};
}

bool OpenedImage::plainly_stored(std::uint64_t offset)
{
    const std::span<const IsoFileMark> at = iso_marks_at(offset);
    if (at.empty()) return false;  // its own header may tell something, see other_tree_form
    return std::all_of(at.begin(), at.end(), [](const IsoFileMark& m) { return m.state == IsoFileMark::State::stored; });
}

}  // namespace isolib
