// The index of the records of every tree by where their file's data starts
// (the first run of a file in sections): what the ISO 9660 records say of
// the data's form (stored, marked stored compressed, or marks that cannot
// be read), and the sizes the records of each tree give it. The Joliet and
// UDF records of the same data look its form up here, and the records of
// every tree the size the image holds whole where the trees disagree on it.
// One summary per place, so that many names of one data cost no more than
// one each.
#include "reader.h"

#include "image_limits.h"
#include "path_names.h"
#include "reader_internal.h"
#include "text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <initializer_list>
#include <string_view>
#include <unordered_set>

namespace isolib {

struct OpenedImage::RecordedData {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;  // as stored
    std::uint8_t tree = 0;   // a DataTree bit
    bool whole = false;      // the image holds it whole, in one run from its start
    Marks marks = Marks::none;  // of an ISO 9660 record: stored, marked or unreadable
    std::uint32_t marker = 0;   // marked: in DataStarts::markers
    const Record* iso = nullptr;  // an ISO 9660 record, kept with its folder
};

namespace {

constexpr auto by_offset = [](const auto& a, const auto& b) { return a.offset < b.offset; };

bool same_marker(const zisofs::Marker& a, const zisofs::Marker& b)
{
    return a.signature == b.signature && a.version == b.version && a.algorithm == b.algorithm &&
           a.header_words == b.header_words && a.block_log2 == b.block_log2 && a.size == b.size;
}

// Whether the sections of a file follow one another with nothing between.
bool in_one_run(const Record& record)
{
    std::uint64_t end = std::uint64_t(record.extent.sector) * limits::kSector + record.extent.length;
    for (const Extent& later : record.later_extents()) {
        if (later.length == 0) continue;
        if (std::uint64_t(later.sector) * limits::kSector != end) return false;
        end += later.length;
    }
    return true;
}

// The trees named by `trees` (DataTree bits), for the user.
std::string tree_names(std::uint8_t trees)
{
    std::array<std::string_view, 3> names;
    std::size_t count = 0;
    if (trees & 1) names[count++] = "ISO 9660";
    if (trees & 2) names[count++] = "Joliet";
    if (trees & 4) names[count++] = "UDF";
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text.append(i == 0 ? "" : i + 1 == count ? " and " : ", ").append(names[i]);
    return text;
}

// The pieces one after another, in one string: a note is made for each
// file whose trees disagree on its size, and they may be many.
std::string joined(std::initializer_list<std::string_view> pieces)
{
    std::size_t size = 0;
    for (const std::string_view piece : pieces) size += piece.size();
    std::string text;
    text.reserve(size);
    for (const std::string_view piece : pieces) text.append(piece);
    return text;
}

// The first of the trees named by `trees`, alone.
std::uint8_t first_tree(std::uint8_t trees) { return std::uint8_t(trees & -trees); }

}  // namespace

void OpenedImage::gather_records(Hierarchy h, std::vector<RecordedData>& found, DataStarts& starts)
{
    const bool iso = h == Hierarchy::iso;
    if (iso && !iso_root_sound_) starts.unread = "the ISO 9660 root folder cannot be found";
    // Every folder of the hierarchy as recorded, relocated folders where they
    // are recorded, each once.
    std::vector<Location> folders;
    if (iso ? has_iso_ && iso_root_sound_ : joliet_root_.has_value()) folders.push_back(iso ? iso_root_ : *joliet_root_);
    std::unordered_set<std::uint32_t> seen;
    if (!folders.empty()) seen.insert(folders.front().sector);
    while (!folders.empty()) {
        const Location folder = folders.back();
        folders.pop_back();
        DirectoryPtr dir;
        try {
            dir = directory(h, folder);
        } catch (const ImageLibraryInvalidInput& e) {
            // Its files tell no size, and no mark.
            if (iso && starts.unread.empty())
                starts.unread = std::string("an ISO 9660 folder cannot be read (") + e.what() + ")";
            continue;
        }
        for (const Entry& e : dir->entries) {
            const Record& r = e.record;
            if (r.kind == Record::Kind::directory) {
                if (seen.insert(r.extent.sector).second) folders.push_back({r.extent.sector, r.extent.length});
                continue;
            }
            if (r.kind != Record::Kind::file || r.extent.length == 0 || r.child_link()) continue;
            RecordedData& data = found.emplace_back();
            data.offset = std::uint64_t(r.extent.sector) * limits::kSector;
            data.size = r.length();
            data.tree = iso ? iso_data : joliet_data;
            data.whole = data_in_image(r) && in_one_run(r);
            if (!iso) continue;
            data.iso = &r;
            if (susp_.damaged || r.entries_damaged) {
                data.marks = Marks::unreadable;
            } else if (r.compression()) {
                data.marks = Marks::marked;
                data.marker = std::uint32_t(starts.markers.size());
                starts.markers.push_back(*r.compression());
                // A mark whose record places the data past the end of the
                // image cannot tell which data it is for: data no record
                // holds may be that data.
                if (starts.unread.empty() && !file_->contains(data.offset, r.extent.length))
                    starts.unread = "a record marked stored compressed places its data past the end of the image";
            } else {
                data.marks = Marks::stored;
            }
        }
    }
}

void OpenedImage::gather_udf_files(std::vector<RecordedData>& found)
{
    if (!udf_) return;
    struct Folder {
        std::string path;
        int depth = 0;
    };
    std::vector<Folder> folders{{"/", 0}};
    while (!folders.empty()) {
        const Folder folder = std::move(folders.back());
        folders.pop_back();
        udf::UdfTree::FolderData data;
        try {
            data = udf_->folder_data(folder.path);
        } catch (const ImageLibraryInvalidInput&) {
            continue;  // its files tell no size
        }
        if (folder.depth < kMaxFolderDepth)
            for (const std::string& name : data.folders) folders.push_back({text::joined_path(folder.path, name), folder.depth + 1});
        for (const udf::UdfTree::FileData& file : data.files) {
            RecordedData& recorded = found.emplace_back();
            recorded.offset = file.start;
            recorded.size = file.size;
            recorded.tree = udf_data;
            recorded.whole = file.whole;
        }
    }
}

const OpenedImage::DataStarts& OpenedImage::data_starts()
{
    if (data_starts_) return *data_starts_;
    DataStarts starts;
    // The marks of two records, or groups of records, of one data taken together.
    using JoinedMarks = std::pair<Marks, std::uint32_t>;
    const auto joined = [&starts](JoinedMarks a, JoinedMarks b) -> JoinedMarks {
        if (a.first == Marks::none) return b;
        if (a.first != b.first) return {Marks::disagree, 0};
        if (a.first == Marks::marked && !same_marker(starts.markers[a.second], starts.markers[b.second]))
            return {Marks::disagree, 0};
        return a;
    };
    std::vector<RecordedData> found;
    gather_records(Hierarchy::iso, found, starts);
    const std::size_t iso_end = found.size();
    found.reserve(found.size() * 3);  // mostly, the other trees hold the same files
    gather_records(Hierarchy::joliet, found, starts);
    const std::size_t joliet_end = found.size();
    gather_udf_files(found);
    // Each tree's records mostly come in the order of their data already:
    // each tree's are put in order apart, and the trees merged.
    const auto by_offset_and_size = [](const RecordedData& a, const RecordedData& b) {
        return a.offset != b.offset ? a.offset < b.offset : a.size < b.size;
    };
    const auto tree_part = [&found](std::size_t begin, std::size_t end) {
        return std::pair(found.begin() + std::ptrdiff_t(begin), found.begin() + std::ptrdiff_t(end));
    };
    for (const auto& [begin, end] : {tree_part(0, iso_end), tree_part(iso_end, joliet_end), tree_part(joliet_end, found.size())})
        if (!std::is_sorted(begin, end, by_offset_and_size)) std::sort(begin, end, by_offset_and_size);
    std::inplace_merge(found.begin(), found.begin() + std::ptrdiff_t(iso_end), found.begin() + std::ptrdiff_t(joliet_end),
                       by_offset_and_size);
    std::inplace_merge(found.begin(), found.begin() + std::ptrdiff_t(joliet_end), found.end(), by_offset_and_size);

    // Room for every place and every size at once: the index is made in one go.
    std::size_t places = 0, sizes = 0;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const bool new_place = i == 0 || found[i].offset != found[i - 1].offset;
        places += new_place;
        sizes += new_place || found[i].size != found[i - 1].size;
    }
    starts.starts.reserve(places);
    starts.sizes.reserve(sizes);
    std::vector<const RecordedData*> disputed;  // the ISO 9660 records of data whose marks disagree
    for (std::size_t first = 0; first < found.size();) {
        std::size_t last = first;
        while (last < found.size() && found[last].offset == found[first].offset) ++last;
        DataStart& start = starts.starts.emplace_back();
        start.offset = found[first].offset;
        start.first_size = std::uint32_t(starts.sizes.size());
        JoinedMarks marks{Marks::none, 0};
        for (std::size_t i = first; i < last; ++i) {
            const RecordedData& data = found[i];
            start.trees |= data.tree;
            if (starts.sizes.size() == start.first_size || starts.sizes.back().size != data.size)
                starts.sizes.push_back({data.size, 0, false});
            starts.sizes.back().trees |= data.tree;
            starts.sizes.back().whole |= data.whole;
            if (data.tree == iso_data) marks = joined(marks, {data.marks, data.marker});
        }
        start.size_count = std::uint32_t(starts.sizes.size() - start.first_size);
        start.only_size = starts.sizes[start.first_size].size;
        start.marks = marks.first;
        start.marker = marks.second;
        if (marks.first == Marks::disagree)
            for (std::size_t i = first; i < last; ++i)
                if (found[i].tree == iso_data) disputed.push_back(&found[i]);
        first = last;
    }

    // The ISO 9660 records of data whose marks disagree, by the name each
    // bears, so that the record of a file's own name decides for it.
    for (std::size_t first = 0; first < disputed.size();) {
        const std::uint64_t offset = disputed[first]->offset;
        std::vector<std::pair<std::string, const RecordedData*>> named;
        for (; first < disputed.size() && disputed[first]->offset == offset; ++first) {
            const Record& r = *disputed[first]->iso;
            const bool rr_name = r.has_rr() && r.rr_named && !r.entries_damaged && !susp_.damaged;
            named.emplace_back(plain_name_form(rr_name ? r.rr_name() : path_names::without_version(r.identifier())),
                               disputed[first]);
        }
        std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        DataStart& start = *std::lower_bound(starts.starts.begin(), starts.starts.end(), DataStart{offset}, by_offset);
        start.marker = std::uint32_t(starts.named.size());
        for (std::size_t i = 0; i < named.size();) {
            NamedMarks& marks = starts.named.emplace_back();
            marks.name = named[i].first;
            JoinedMarks joined_marks{Marks::none, 0};
            for (; i < named.size() && named[i].first == marks.name; ++i)
                joined_marks = joined(joined_marks, {named[i].second->marks, named[i].second->marker});
            marks.marks = joined_marks.first;
            marks.marker = joined_marks.second;
        }
        start.named_count = std::uint32_t(starts.named.size() - start.marker);
    }
    data_starts_ = std::move(starts);
    return *data_starts_;
}

const OpenedImage::DataStart* OpenedImage::data_start_at(std::uint64_t offset)
{
    const std::vector<DataStart>& starts = data_starts().starts;
    // A folder's files are mostly asked for in the order their data lies.
    for (std::size_t near = last_data_start_; near < starts.size() && near < last_data_start_ + 2; ++near)
        if (starts[near].offset == offset) {
            last_data_start_ = near;
            return &starts[near];
        }
    const auto found = std::lower_bound(starts.begin(), starts.end(), DataStart{offset}, by_offset);
    if (found == starts.end() || found->offset != offset) return nullptr;
    last_data_start_ = std::size_t(found - starts.begin());
    return &*found;
}

bool OpenedImage::plainly_stored(std::uint64_t offset)
{
    const DataStart* at = data_start_at(offset);
    return at && at->marks == Marks::stored;
}

std::pair<OpenedImage::Marks, std::uint32_t> OpenedImage::marks_for(const DataStart& at, const NameOf& name)
{
    if (at.marks != Marks::disagree) return {at.marks, at.marker};
    const std::vector<NamedMarks>& named = data_starts().named;
    const auto first = named.begin() + at.marker, last = first + at.named_count;
    const std::string form = plain_name_form(name());
    const auto found = std::lower_bound(first, last, form, [](const NamedMarks& m, const std::string& n) {
        return m.name < n;
    });
    if (found == last || found->name != form) return {Marks::disagree, 0};
    return {found->marks, found->marker};
}

bool OpenedImage::sizes_agree(const DataStart& at, DataTree tree, std::uint64_t own)
{
    if (at.size_count == 1) return own == at.only_size;  // every tree gives that size
    const std::vector<StartSize>& all = data_starts().sizes;
    const std::span<const StartSize> sizes(all.data() + at.first_size, at.size_count);
    const std::uint8_t others = at.trees & ~std::uint8_t(tree);
    const auto mine = std::lower_bound(sizes.begin(), sizes.end(), own,
                                       [](const StartSize& s, std::uint64_t size) { return s.size < size; });
    const std::uint8_t giving_mine = mine != sizes.end() && mine->size == own ? mine->trees : 0;
    return (giving_mine & others) == others;
}

OpenedImage::SizeRead OpenedImage::size_read(DataTree tree, std::uint64_t offset, std::uint64_t own, bool own_whole)
{
    if (!several_trees()) return {};
    const DataStart* at = data_start_at(offset);
    if (!at || sizes_agree(*at, tree, own)) return {};
    const std::vector<StartSize>& all = data_starts().sizes;
    const std::span<const StartSize> sizes(all.data() + at->first_size, at->size_count);
    const std::uint8_t others = at->trees & ~std::uint8_t(tree);

    // The largest size of which the image holds the whole.
    const auto largest = std::find_if(sizes.rbegin(), sizes.rend(), [](const StartSize& s) { return s.whole; });
    SizeRead read;
    if (own_whole && (largest == sizes.rend() || largest->size <= own)) {
        // Its own size is read; another tree gives another, named here: the
        // largest such.
        const auto other = std::find_if(sizes.rbegin(), sizes.rend(), [&](const StartSize& s) {
            return s.size != own && (s.trees & others);
        });
        if (other == sizes.rend()) return {};
        const std::uint8_t giving = other->trees & others;
        read.note = joined({"its ", tree_names(giving), std::popcount(giving) > 1 ? " records give" : " record gives",
                            " another size (", std::to_string(other->size), " bytes): read at the ", std::to_string(own),
                            " bytes its ", tree_names(tree), " record gives, all of which the image holds"});
        return read;
    }
    if (largest == sizes.rend()) return {};  // no tree gives a size the image holds
    const std::uint8_t giving_trees = largest->trees & others;
    const std::string giving = giving_trees ? joined({"its ", tree_names(first_tree(giving_trees)), " record"})
                                            : joined({"another ", tree_names(tree), " record"});
    read.size = largest->size;
    read.note = own_whole ? joined({"its ", tree_names(tree), " size (", std::to_string(own),
                                    " bytes) differs from the size ", giving, " gives (", std::to_string(largest->size),
                                    " bytes): read at that size, all of which the image holds"})
                          : joined({"its ", tree_names(tree), " size (", std::to_string(own),
                                    " bytes) runs past the end of the image: read at the size ", giving, " gives (",
                                    std::to_string(largest->size), " bytes)"});
    return read;
}

}  // namespace isolib
