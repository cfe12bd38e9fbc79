// ISO 9660 files whose recorded data runs past the end of the image, read as
// the Joliet or UDF record of the same entry places them where that fits:
// at the size it gives, or where it places the data.
#include "reader.h"

#include "image_limits.h"
#include "reader_internal.h"
#include "text.h"

#include <unordered_set>

namespace isolib {

std::shared_ptr<Record> OpenedImage::fitted_to_image(const Record& record, Location folder)
{
    auto fitted = std::make_shared<Record>(record);
    std::string where;
    if (record.later_extents().empty()) {
        if (const std::optional<std::uint64_t> length = fitting_length_elsewhere(record, folder, where)) {
            fitted->set_read_note("its ISO 9660 size (" + std::to_string(record.length()) +
                                  " bytes) runs past the end of the image: read at the size its " + where +
                                  " record gives (" + std::to_string(*length) + " bytes)");
            fitted->extent.length = std::uint32_t(*length);
            return fitted;
        }
        if (const std::optional<Extent> placed = placed_elsewhere(record, folder, where)) {
            fitted->set_read_note("its ISO 9660 record places its data past the end of the image: read where its " +
                                  where + " record places it");
            fitted->extent = *placed;
            return fitted;
        }
    }
    fitted->set_unreadable("its data runs past the end of the image");
    return fitted;
}

std::optional<std::uint64_t> OpenedImage::fitting_length_elsewhere(const Record& record, Location folder,
                                                                   std::string& where)
{
    const std::uint64_t offset = std::uint64_t(record.extent.sector) * limits::kSector;
    // The Joliet record of the same data, in the Joliet folder of the same entries.
    try {
        if (const std::optional<Location> twin = joliet_twin(folder)) {
            for (const Entry& e : directory(Hierarchy::joliet, *twin)->entries) {
                const Record& r = e.record;
                if (r.kind == Record::Kind::file && r.extent.sector == record.extent.sector && r.length() > 0 &&
                    r.later_extents().empty() && file_->contains(offset, r.length())) {
                    where = "Joliet";
                    return r.length();
                }
            }
        }
    } catch (const ImageLibraryInvalidInput&) {
        // A damaged Joliet folder gives no size.
    }
    // The UDF record of the same data, in the UDF folder of the same entries.
    try {
        if (const std::optional<std::string> twin = udf_twin(folder)) {
            for (const RecordPtr& child : udf_->list_children(*twin)) {
                if (child->is_dotdot() || child->is_dir() || child->is_symlink() || child->is_special() ||
                    child->data_length() == 0)
                    continue;
                const std::string path = text::joined_path(*twin, child->name());
                const DataLayout layout = udf_->data_layout(*child, path);
                if (layout.runs.size() == 1 && layout.runs.front().kind == DataRun::Kind::image &&
                    layout.runs.front().offset == offset && file_->contains(offset, layout.size)) {
                    where = "UDF";
                    return layout.size;
                }
            }
        }
    } catch (const ImageLibraryInvalidInput&) {
        // A damaged UDF folder gives no size.
    }
    return std::nullopt;
}

namespace {

// Whether an ISO 9660 or Rock Ridge name and a Joliet or UDF name may name
// one entry: the same in that form, or the beginning of one (a number or
// "_" at its end aside) the beginning of the other, as writers cut names.
bool names_may_agree(std::string_view mine, std::string_view other)
{
    const std::string a = plain_name_form(mine), b = plain_name_form(other);
    if (a == b) return true;
    const auto stem = [](const std::string& form) {
        std::string s = form.substr(0, form.rfind('.'));
        while (!s.empty() && ((s.back() >= '0' && s.back() <= '9') || s.back() == '_')) s.pop_back();
        return s;
    };
    const std::string stem_a = stem(a), stem_b = stem(b);
    return !stem_a.empty() && !stem_b.empty() && (stem_a.starts_with(stem_b) || stem_b.starts_with(stem_a));
}

}  // namespace

std::optional<Extent> OpenedImage::placed_elsewhere(const Record& record, Location folder, std::string& where)
{
    if (record.length() == 0 || record.length() > UINT32_MAX) return std::nullopt;
    // The data the folder's own records lead to is theirs.
    std::unordered_set<std::uint32_t> claimed;
    try {
        for (const Entry& e : directory(Hierarchy::iso, folder)->entries) {
            // (An empty file's record may name the sector of the next file's data.)
            if (e.record.kind != Record::Kind::file) continue;
            if (e.record.extent.length > 0) claimed.insert(e.record.extent.sector);
            for (const Extent& later : e.record.later_extents())
                if (later.length > 0) claimed.insert(later.sector);
        }
    } catch (const ImageLibraryInvalidInput&) {
        return std::nullopt;
    }
    const std::string_view mine = record.has_rr() ? record.rr_name() : path_names::without_version(record.identifier());
    const auto free_and_whole = [&](std::uint64_t offset) {
        return offset % limits::kSector == 0 && offset / limits::kSector <= UINT32_MAX &&
               !claimed.contains(std::uint32_t(offset / limits::kSector)) && file_->contains(offset, record.length());
    };
    // One file alone, of the same length and a name that agrees; a damaged
    // folder tells nothing.
    const auto alone = [](const auto& scan) -> std::optional<Extent> {
        std::optional<Extent> found;
        int count = 0;
        try {
            scan([&](Extent extent) {
                found = extent;
                ++count;
            });
        } catch (const ImageLibraryInvalidInput&) {
            return std::nullopt;
        }
        return count == 1 ? found : std::nullopt;
    };
    const std::optional<Extent> in_joliet = alone([&](const auto& offer) {
        const std::optional<Location> twin = joliet_twin(folder);
        if (!twin) return;
        for (const Entry& e : directory(Hierarchy::joliet, *twin)->entries) {
            const Record& r = e.record;
            if (r.kind == Record::Kind::file && r.later_extents().empty() && r.length() == record.length() &&
                free_and_whole(std::uint64_t(r.extent.sector) * limits::kSector) &&
                names_may_agree(mine, recorded_name(r, Tree::joliet).text))
                offer(r.extent);
        }
    });
    if (in_joliet) {
        where = "Joliet";
        return in_joliet;
    }
    const std::optional<Extent> in_udf = alone([&](const auto& offer) {
        const std::optional<std::string> twin = udf_twin(folder);
        if (!twin) return;
        for (const RecordPtr& child : udf_->list_children(*twin)) {
            if (child->is_dotdot() || child->is_dir() || child->is_symlink() || child->is_special() ||
                child->data_length() != record.length() || !names_may_agree(mine, child->name()))
                continue;
            const DataLayout layout = udf_->data_layout(*child, text::joined_path(*twin, child->name()));
            if (layout.runs.size() == 1 && layout.runs.front().kind == DataRun::Kind::image &&
                free_and_whole(layout.runs.front().offset))
                offer(Extent{std::uint32_t(layout.runs.front().offset / limits::kSector),
                             std::uint32_t(record.length())});
        }
    });
    if (in_udf) {
        where = "UDF";
        return in_udf;
    }
    return std::nullopt;
}

}  // namespace isolib
