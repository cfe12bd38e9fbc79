// How the trees of an opened image read a file's data: in which form (as
// stored, or stored compressed) and at which size. Only the ISO 9660
// records mark data stored compressed ("ZF"); the other trees' records of
// the same data lead to it unmarked. So a file's own ISO 9660 record
// decides, in every tree: its mark, or its lack of one; where the ISO 9660
// records of one data disagree, the one that bears the file's name. A file
// no ISO 9660 record holds (hidden from that tree) is stored. Only where the
// file's own record cannot be read (a damaged record or SP entry, a folder
// or root that cannot be read), or no record of its name decides, does the
// data's own header tell, and each file so read carries a note that says
// so. The size is the record's own, unless the trees give its data
// different sizes (size_read).
#include "reader.h"

#include "image_limits.h"

#include <algorithm>
#include <array>

namespace isolib {

namespace {

constexpr const char* kNoMark = "no record can tell whether it is stored compressed";
constexpr const char* kNoContent = "its mark of data stored compressed gives it no content, though its data holds some";
constexpr const char* kDisagree =
    "the ISO 9660 records of its data disagree whether it is stored compressed, and none of its name tells";

// Lays the record's data out as one run of `size` bytes from `offset` (in
// sections where it is larger than one section holds).
void read_in_one_run(Record& record, std::uint64_t offset, std::uint64_t size)
{
    record.drop_later_extents();
    const auto sector = std::uint32_t(offset / limits::kSector);
    const auto first = std::uint32_t(std::min(size, kDefaultSectionSize));
    record.extent = Extent{sector, first};
    for (std::uint64_t done = first; done < size;) {
        const auto section = std::uint32_t(std::min(size - done, kDefaultSectionSize));
        record.add_later_extent(Extent{std::uint32_t(sector + done / limits::kSector), section});
        done += section;
    }
}

// Why the marks of a file's own ISO 9660 record (`record`, as the tree shown
// calls it) cannot be read.
std::string marks_unreadable(bool sp_damaged, const std::string& record)
{
    return sp_damaged ? "the SP entry that announces the marks is invalid"
                      : "the system use entries of " + record + " are damaged";
}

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

OpenedImage::DataForm OpenedImage::other_tree_form(std::uint64_t offset, std::uint64_t stored_size, const NameOf& name)
{
    if (!marks_possible() || stored_size == 0) return {};
    const DataStart* at = data_start_at(offset);
    const auto [marks, marker] = at ? marks_for(*at, name) : std::pair{Marks::none, std::uint32_t(0)};
    switch (marks) {
    case Marks::stored: return {};
    case Marks::marked: return {data_starts().markers[marker], {}};
    case Marks::unreadable:
        return form_told_by_data(offset, stored_size, marks_unreadable(susp_.damaged, "its ISO 9660 record"));
    case Marks::disagree: {
        // Neither taken: its data is decoded only where it begins as a
        // writer begins it, and told either way.
        DataForm form = form_told_by_data(offset, stored_size, kDisagree);
        if (form.note.empty()) form.note = "read as it is stored, as its data does not begin as data stored compressed does: " +
                                           std::string(kNoMark) + " (" + kDisagree + ")";
        return form;
    }
    case Marks::none: break;
    }
    // No ISO 9660 record holds the data: it is stored, unless some records
    // could not be read. Where it begins as data stored compressed, that is
    // told (it may be a file kept so, or one a writer stored compressed and
    // hid from the ISO 9660 names, with the mark).
    const std::string& unread = data_starts().unread;
    if (unread.empty()) return stored_though_it_begins_compressed(offset, stored_size);
    return form_told_by_data(offset, stored_size, unread);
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
        if (r.kind == Record::Kind::file && r.extent.length > 0 && !r.child_link()) shown = file_shown(tree, r, at);
        if (shown) out.push_back(std::move(shown));
        else out.emplace_back(dir, &r);
    }
    return out;
}

std::shared_ptr<Record> OpenedImage::file_shown(Tree tree, const Record& r, Location folder)
{
    std::shared_ptr<Record> shown;
    const auto own_copy = [&]() -> Record& {
        if (!shown) shown = std::make_shared<Record>(r);
        return *shown;
    };
    std::string note;
    const auto tell = [&](const std::string& how) {
        if (!how.empty()) note += (note.empty() ? "" : "; ") + how;
    };
    std::uint64_t offset = std::uint64_t(r.extent.sector) * limits::kSector;
    bool in_image = data_in_image(r);
    const SizeRead sized = size_read(tree == Tree::joliet ? joliet_data : iso_data, offset, r.length(), in_image);
    if (sized.size) {
        read_in_one_run(own_copy(), offset, *sized.size);
        in_image = true;
    }
    tell(sized.note);
    if (!in_image && tree != Tree::joliet) {
        std::string where;
        if (const std::optional<Extent> placed = placed_elsewhere(r, folder, where)) {
            tell("its ISO 9660 record places its data past the end of the image: read where its " + where +
                 " record places it");
            own_copy().extent = *placed;
            offset = std::uint64_t(placed->sector) * limits::kSector;
            in_image = true;
        }
    }
    if (!in_image) {
        own_copy().set_unreadable("its data runs past the end of the image");
    } else {
        const std::uint64_t stored_size = (shown ? *shown : r).length();
        if (tree == Tree::joliet || (tree == Tree::iso && (susp_.damaged || r.entries_damaged))) {
            DataForm form = tree == Tree::joliet
                                ? other_tree_form(offset, stored_size, [&] { return recorded_name(r, Tree::joliet).text; })
                                : form_told_by_data(offset, stored_size, marks_unreadable(susp_.damaged, "its record"));
            if (form.compression) own_copy().set_compression(std::move(form.compression));
            tell(form.note);
        }
        if (gives_no_content_to_its_data((shown ? *shown : r).compression(), stored_size, offset))
            own_copy().set_unreadable(kNoContent);
    }
    if (!note.empty()) own_copy().set_read_note(std::move(note));
    return shown;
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

std::string OpenedImage::read_as_shown(DataLayout& layout, const std::string& path)
{
    if (layout.runs.empty() || layout.runs.front().kind != DataRun::Kind::image) return {};
    const std::uint64_t offset = layout.runs.front().offset;
    const bool whole = std::all_of(layout.runs.begin(), layout.runs.end(), [&](const DataRun& run) {
        return run.kind != DataRun::Kind::image || file_->contains(run.offset, run.length);
    });
    const SizeRead sized = size_read(udf_data, offset, layout.size, whole);
    if (sized.size) {
        layout.runs.assign(1, DataRun{DataRun::Kind::image, offset, *sized.size});
        layout.held.clear();
        layout.size = *sized.size;
    }
    // Its runs add up to its size: what is stored.
    DataForm form = other_tree_form(offset, layout.size, [&] { return path.substr(path.rfind('/') + 1); });
    layout.compression = std::move(form.compression);
    if (sized.note.empty() || form.note.empty()) return sized.note + form.note;
    return sized.note + "; " + form.note;
}

RecordPtr OpenedImage::udf_file_shown(RecordPtr record, const std::string& path)
{
    if (record->is_dir() || record->is_symlink() || record->is_special() || record->data_length() == 0) return record;
    DataLayout layout;
    std::string note, unreadable;
    try {
        // Most data is read as its entry lays it out: where it begins tells
        // so without laying the whole file out.
        const std::optional<std::uint64_t> start = udf_->data_start(*record, path);
        if (!start) return record;
        const DataStart* at = marks_possible() || several_trees() ? data_start_at(*start) : nullptr;
        const bool form_told = !marks_possible() || (at && at->marks == Marks::stored);
        if (form_told && (!at || sizes_agree(*at, udf_data, record->data_length()))) return record;
        layout = udf_->data_layout(*record, path);
        note = read_as_shown(layout, path);
        if (gives_no_content_to_its_data(layout.compression, layout.size, *start)) unreadable = kNoContent;
    } catch (const ImageLibraryInvalidInput&) {
        // Reading the file names what is wrong with it.
        return record;
    }
    if (!layout.compression && note.empty() && layout.size == record->data_length()) return record;
    return std::make_shared<const UdfFileShown>(std::move(record), std::move(layout.compression), std::move(note),
                                                std::move(unreadable), layout.size);
}

}  // namespace isolib
