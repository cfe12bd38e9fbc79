// Data stored compressed, as the trees of an opened image read it. Only the
// ISO 9660 records mark such data ("ZF"); the other trees' records of the
// same data lead to it unmarked. So a file's own ISO 9660 record decides,
// in every tree: its mark, or its lack of one. A file no ISO 9660 record
// holds (hidden from that tree) is stored. Only where the file's own record
// cannot be read (a damaged record or SP entry, a folder or root that cannot
// be read) does the data's own header tell, and each file so read carries a
// note that says so.
#include "reader.h"

#include "image_limits.h"
#include "text.h"

#include <algorithm>
#include <array>
#include <unordered_set>

namespace isolib {

namespace {

constexpr const char* kNoMark = "no record can tell whether it is stored compressed";
constexpr const char* kNoContent = "its mark of data stored compressed gives it no content, though its data holds some";

// Why the marks of a file's own ISO 9660 record (`record`, as the tree shown
// calls it) cannot be read.
std::string marks_unreadable(bool sp_damaged, const std::string& record)
{
    return sp_damaged ? "the SP entry that announces the marks is invalid"
                      : "the system use entries of " + record + " are damaged";
}

// The order of the ISO 9660 records' marks: by the sector their data starts at.
constexpr auto by_sector = [](const auto& a, const auto& b) { return a.sector < b.sector; };

// The first bytes of a file's data, where they begin as data stored compressed.
struct CompressedStart {
    std::array<std::uint8_t, zisofs::kHeaderPeekBytes> header{};
    std::size_t length = 0;
    zisofs::Marker marker;
};

std::optional<CompressedStart> compressed_start(const ImageFile& file, std::uint64_t offset,
                                                std::uint64_t stored_size)
{
    CompressedStart start;
    start.length = std::size_t(std::min<std::uint64_t>(stored_size, start.header.size()));
    if (!file.contains(offset, start.length)) return std::nullopt;  // reading the data names that
    file.read_at(offset, start.header.data(), start.length);
    const std::optional<zisofs::Marker> marker = zisofs::marker_from_header(start.header.data(), start.length);
    if (!marker) return std::nullopt;
    start.marker = *marker;
    return start;
}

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

OpenedImage::DataForm OpenedImage::form_told_by_data(std::uint64_t offset, std::uint64_t stored_size,
                                                     const std::string& why)
{
    const std::optional<CompressedStart> start = compressed_start(*file_, offset, stored_size);
    if (!start) return {};
    DataForm form;
    if (zisofs::is_sound_start(start->marker, start->header.data(), start->length, stored_size)) {
        form.note = "read as stored compressed, as its data's own header tells: " + std::string(kNoMark) + " (" +
                    why + ")";
        form.compression = start->marker;
    } else {
        form.note = "read as it is stored, though its data begins as " + start->marker.description() +
                    ", which this program does not decode: " + kNoMark + " (" + why + ")";
    }
    return form;
}

OpenedImage::DataForm OpenedImage::other_tree_form(std::uint64_t offset, std::uint64_t first_extent_length,
                                                   std::uint64_t stored_size)
{
    if (!marks_possible() || first_extent_length == 0) return {};
    const IsoFileMarks& marks = iso_file_marks();
    if (const std::span<const IsoFileMark> at = iso_marks_at(offset); !at.empty()) {
        // The record of the same length where several lead to the data.
        const auto same = std::find_if(at.begin(), at.end(), [&](const IsoFileMark& m) { return m.length == first_extent_length; });
        const IsoFileMark& mark = same != at.end() ? *same : at.front();
        switch (mark.state) {
        case IsoFileMark::State::stored: return {};
        case IsoFileMark::State::marked: return {marks.markers[mark.marker], {}};
        case IsoFileMark::State::unreadable:
            return form_told_by_data(offset, stored_size, marks_unreadable(susp_.damaged, "its ISO 9660 record"));
        }
    }
    // No ISO 9660 record holds the data: it is stored, unless some records
    // could not be read. Where it begins as data stored compressed, that is
    // told (it may be a file kept so, or one a writer stored compressed and
    // hid from the ISO 9660 names, with the mark).
    if (marks.unread.empty()) return stored_though_it_begins_compressed(offset, stored_size);
    return form_told_by_data(offset, stored_size, marks.unread);
}

OpenedImage::DataForm OpenedImage::stored_though_it_begins_compressed(std::uint64_t offset, std::uint64_t stored_size)
{
    const std::optional<CompressedStart> start = compressed_start(*file_, offset, stored_size);
    if (!start) return {};
    DataForm form;
    form.note = "read as it is stored, though its data begins as " + start->marker.description() +
                ": no ISO 9660 record holds it, which alone could mark it stored compressed";
    return form;
}

std::vector<std::shared_ptr<const Record>> OpenedImage::files_shown(Tree tree, const DirectoryPtr& dir, Location at)
{
    std::vector<std::shared_ptr<const Record>> out;
    out.reserve(dir->entries.size());
    for (const Entry& e : dir->entries) {
        const Record& r = e.record;
        std::shared_ptr<Record> shown;
        if (r.kind == Record::Kind::file && r.extent.length > 0) {
            const std::uint64_t offset = std::uint64_t(r.extent.sector) * limits::kSector;
            const bool past_end = !data_in_image(r);
            if (past_end) {
                if (tree == Tree::joliet) {
                    shown = std::make_shared<Record>(r);
                    shown->set_unreadable("its data runs past the end of the image");
                } else if (!r.child_link()) {
                    shown = fitted_to_image(r, at);
                }
            } else if (tree == Tree::joliet || (tree == Tree::iso && (susp_.damaged || r.entries_damaged))) {
                DataForm form =
                    tree == Tree::joliet
                        ? other_tree_form(offset, r.extent.length, r.length())
                        : form_told_by_data(offset, r.length(), marks_unreadable(susp_.damaged, "its record"));
                if (form.compression || !form.note.empty()) {
                    shown = std::make_shared<Record>(r);
                    shown->set_compression(std::move(form.compression));
                    if (!form.note.empty()) shown->set_read_note(std::move(form.note));
                }
            }
            if (!past_end && gives_no_content_to_its_data((shown ? *shown : r).compression(), r.length(), offset)) {
                if (!shown) shown = std::make_shared<Record>(r);
                shown->set_unreadable(kNoContent);
            }
        }
        if (shown) out.push_back(std::move(shown));
        else out.emplace_back(dir, &r);
    }
    return out;
}

bool OpenedImage::gives_no_content_to_its_data(const std::optional<zisofs::Marker>& mark, std::uint64_t stored_size,
                                                std::uint64_t offset)
{
    // Only a mark of no content is checked as the folder is listed (few
    // files bear one): every other mark is checked against its data as the
    // file is read.
    if (!mark || !mark->readable() || mark->size.value_or(0) != 0 || stored_size == 0) return false;
    try {
        const zisofs::StoredReader read = [&](std::uint64_t at, std::uint8_t* buffer, std::size_t length) {
            file_->read_at(offset + at, buffer, length);
        };
        zisofs::check_start(*mark, stored_size, read, {});
        return false;
    } catch (const ImageLibraryInvalidInput&) {
        return true;
    }
}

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

OpenedImage::DataForm OpenedImage::udf_form(const DataLayout& layout)
{
    if (layout.runs.empty() || layout.runs.front().kind != DataRun::Kind::image) return {};
    // Its runs add up to its size: what is stored.
    return other_tree_form(layout.runs.front().offset, layout.runs.front().length, layout.size);
}

RecordPtr OpenedImage::udf_file_shown(RecordPtr record, const std::string& path)
{
    if (!marks_possible() || record->is_dir() || record->is_symlink() || record->is_special() ||
        record->data_length() == 0)
        return record;
    DataForm form;
    std::string unreadable;
    try {
        // Most data is plainly stored: where it begins tells so without
        // laying the whole file out.
        const std::optional<std::uint64_t> start = udf_->data_start(*record, path);
        if (!start || plainly_stored(*start)) return record;
        const DataLayout layout = udf_->data_layout(*record, path);
        form = udf_form(layout);
        if (gives_no_content_to_its_data(form.compression, layout.size, *start)) unreadable = kNoContent;
    } catch (const ImageLibraryInvalidInput&) {
        // Reading the file names what is wrong with it.
    }
    if (!form.compression && form.note.empty()) return record;
    return std::make_shared<const UdfFileShown>(std::move(record), std::move(form.compression), std::move(form.note),
                                                std::move(unreadable));
}

}  // namespace isolib
