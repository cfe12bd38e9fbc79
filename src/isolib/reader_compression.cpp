// Data stored compressed, as the Joliet and UDF trees of an opened image
// read it. Only the ISO 9660 records mark such data ("ZF"), while the other
// trees' names of the same file lead to the same data: each of their folders
// takes the marks of the ISO 9660 folder of the same entries, when it is
// first read. A damaged ISO 9660 folder costs those trees nothing: its
// files' data then tells by its own header whether it is stored compressed,
// and the damage is named where that folder is listed. Where the entries of
// every ISO 9660 record cannot be read (a damaged SP entry), the data's
// header tells in every tree, the ISO 9660 names' too.
#include "reader.h"

#include "image_limits.h"

#include <algorithm>
#include <array>

namespace isolib {

const OpenedImage::DataIndex* OpenedImage::data_index(Location iso_folder)
{
    auto [it, fresh] = data_indexes_.try_emplace(iso_folder.sector);
    if (fresh) {
        try {
            DataIndex index;
            for (const Entry& e : directory(Hierarchy::iso, iso_folder)->entries)
                if (e.record.kind == Record::Kind::file && e.record.extent.length > 0)
                    index.emplace(e.record.extent.sector, &e.record);
            it->second = std::move(index);
        } catch (const ImageLibraryInvalidInput&) {
            // Its own tree names the damage where the folder is listed.
        }
    }
    return it->second ? &*it->second : nullptr;
}

std::optional<zisofs::Marker> OpenedImage::compression_of(const std::optional<Location>& iso_folder,
                                                          std::uint64_t offset, std::uint64_t first_extent_length)
{
    if (!marks_possible() || first_extent_length == 0) return std::nullopt;
    const DataIndex* index = iso_folder && susp_.present ? data_index(*iso_folder) : nullptr;
    if (index && offset % limits::kSector == 0) {
        const auto found = index->find(std::uint32_t(offset / limits::kSector));
        if (found != index->end() && found->second->extent.length == first_extent_length)
            return found->second->compression();
    }
    std::array<std::uint8_t, zisofs::kHeaderPeekBytes> header{};
    const std::size_t length = std::size_t(std::min<std::uint64_t>(first_extent_length, header.size()));
    if (!file_->contains(offset, length)) return std::nullopt;  // reading the data names that
    file_->read_at(offset, header.data(), length);
    return zisofs::marker_from_header(header.data(), length);
}

std::vector<std::shared_ptr<const Record>> OpenedImage::marked_view(Tree tree, const DirectoryPtr& dir, Location at)
{
    std::vector<std::shared_ptr<const Record>> out;
    out.reserve(dir->entries.size());
    std::optional<std::optional<Location>> iso_folder;  // found when first needed
    for (const Entry& e : dir->entries) {
        const Record& r = e.record;
        std::optional<zisofs::Marker> marker;
        if (marks_possible() && r.kind == Record::Kind::file && r.extent.length > 0) {
            if (!iso_folder) iso_folder = tree == Tree::joliet && susp_.present ? iso_twin_of_joliet(at) : std::nullopt;
            marker = compression_of(*iso_folder, std::uint64_t(r.extent.sector) * limits::kSector, r.extent.length);
        }
        if (!marker) {
            out.emplace_back(dir, &r);
            continue;
        }
        auto marked = std::make_shared<Record>(r);
        marked->set_compression(std::move(marker));
        out.push_back(std::move(marked));
    }
    return out;
}

std::optional<zisofs::Marker> OpenedImage::udf_compression(const DataLayout& layout,
                                                           const std::optional<Location>& iso_folder)
{
    if (layout.runs.empty() || layout.runs.front().kind != DataRun::Kind::image) return std::nullopt;
    return compression_of(iso_folder, layout.runs.front().offset, layout.runs.front().length);
}

RecordPtr OpenedImage::udf_file_shown(RecordPtr record, const std::string& path, const std::optional<Location>& iso_folder)
{
    if (!marks_possible() || record->is_dir() || record->is_symlink() || record->is_special() ||
        record->data_length() == 0)
        return record;
    std::optional<zisofs::Marker> marker;
    try {
        marker = udf_compression(udf_->data_layout(*record, path), iso_folder);
    } catch (const ImageLibraryInvalidInput&) {
        // Reading the file names what is wrong with it.
    }
    if (!marker) return record;
    return std::make_shared<const CompressedFileRecord>(std::move(record), std::move(*marker));
}

}  // namespace isolib
