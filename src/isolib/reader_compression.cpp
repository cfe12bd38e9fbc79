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

#include <algorithm>
#include <array>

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