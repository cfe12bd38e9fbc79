// Names from other trees: the entries of an ISO 9660 folder paired with the
// same entries of the Joliet hierarchy and of the UDF tree (a file by its
// data, a folder by its files), folder by folder from the root down.
#include "reader.h"

#include "image_limits.h"
#include "path_names.h"
#include "reader_internal.h"
#include "text.h"

#include <algorithm>

namespace isolib {

// Runs of other characters fold into one "_", so "my  file-1.txt" becomes "MY_FILE_1.TXT", and a
// recorded "_" joins the run around it. Each byte of a non-ASCII letter counts as other, so a name
// made wholly of such letters becomes "_". Different names can thus share a form, which is why
// pair_entries uses a name only where it stands once on each side.
std::string plain_name_form(std::string_view name)
{
    std::string form;
    for (const char c : name) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.';
        if (kept) form += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
        else if (form.empty() || form.back() != '_') form += '_';
    }
    return form;
}

namespace {

using EntryKey = std::vector<std::uint64_t>;
using Candidate = EntryCandidate;

// The leading 0 keeps a file's key from equalling a folder's, which begins with 1. An empty file
// has no data to be known by, so it gets the empty key and is left for the later steps of
// pair_entries.
EntryKey file_key(std::uint64_t offset, std::uint64_t length)
{
    if (length == 0) return {};
    return {0, offset, length};
}

// Only the set of data starts counts, not the order of listing: offsets 8192, 4096 and 4096, 8192
// both give {1, 4096, 8192}. A folder without files that hold data gets the empty key.
EntryKey folder_key(std::vector<std::uint64_t> file_offsets)
{
    if (file_offsets.empty()) return {};
    // Writers mostly lay a folder's files out in the order they list them.
    if (!std::is_sorted(file_offsets.begin(), file_offsets.end())) std::sort(file_offsets.begin(), file_offsets.end());
    EntryKey key{1};
    key.insert(key.end(), file_offsets.begin(), file_offsets.end());
    return key;
}

// The entries of one folder in two trees that are the same entry, as pairs of
// positions: those whose keys match one to one, and of each kind the one
// entry left on each side.
std::vector<std::pair<std::size_t, std::size_t>> pair_entries(const std::vector<Candidate>& a,
                                                              const std::vector<Candidate>& b)
{
    std::map<EntryKey, std::vector<std::size_t>> a_keyed, b_keyed;
    // Indexed by Candidate::dir: 0 for files, 1 for folders.
    std::vector<std::size_t> a_left[2], b_left[2];
    for (std::size_t i = 0; i < a.size(); ++i)
        (a[i].key.empty() ? a_left[a[i].dir] : a_keyed[a[i].key]).push_back(i);
    for (std::size_t i = 0; i < b.size(); ++i)
        (b[i].key.empty() ? b_left[b[i].dir] : b_keyed[b[i].key]).push_back(i);
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (const auto& [key, positions] : a_keyed) {
        const auto twin = b_keyed.find(key);
        // A key held twice on either side, as when two names share one file's data, does not tell
        // which entry is which, so all its holders go to the left-over lists.
        if (positions.size() == 1 && twin != b_keyed.end() && twin->second.size() == 1) {
            pairs.emplace_back(positions.front(), twin->second.front());
            // What stays in b_keyed after this loop is exactly what found no partner, and the next
            // loop moves it to b_left.
            b_keyed.erase(twin);
        } else {
            for (const std::size_t i : positions) a_left[a[i].dir].push_back(i);
        }
    }
    for (const auto& [key, positions] : b_keyed)
        for (const std::size_t i : positions) b_left[b[i].dir].push_back(i);
    // This pairs even entries whose keys are empty or differ: one empty file left on each side is
    // taken for the same file. With two left on one side and one on the other nothing is paired
    // here.
    for (int kind = 0; kind < 2; ++kind)
        if (a_left[kind].size() == 1 && b_left[kind].size() == 1) pairs.emplace_back(a_left[kind][0], b_left[kind][0]);
    // The folders left, by a name alone on each side.
    if (a_left[1].size() > 1 || b_left[1].size() > 1) {
        // Reached only where the step above paired no folders, so no position gets into two pairs.
        // Files have no such step, as their candidates carry no name.
        std::map<std::string, std::vector<std::size_t>> a_named, b_named;
        for (const std::size_t i : a_left[1])
            if (!a[i].name.empty()) a_named[a[i].name].push_back(i);
        for (const std::size_t i : b_left[1])
            if (!b[i].name.empty()) b_named[b[i].name].push_back(i);
        for (const auto& [name, positions] : a_named)
            if (const auto twin = b_named.find(name);
                positions.size() == 1 && twin != b_named.end() && twin->second.size() == 1)
                pairs.emplace_back(positions.front(), twin->second.front());
    }
    return pairs;
}

}  // namespace

// The UDF name is preferred. The Joliet name is taken where there is no UDF name or where the UDF
// name is a shortened form of it. With neither the result is empty and the caller keeps the name
// it has.
std::optional<path_names::ReadName> OpenedImage::other_tree_name(const Record& record, Location folder)
{
    std::optional<path_names::ReadName> udf = udf_name(record, folder);
    std::optional<path_names::ReadName> joliet = joliet_name(record, folder);
    // A UDF name cut short gives way to the Joliet name it was cut from.
    if (udf && !(joliet && path_names::is_shortened_form(udf->text, joliet->text))) return udf;
    return joliet ? joliet : udf;
}

// ---- the Joliet hierarchy
std::optional<path_names::ReadName> OpenedImage::joliet_name(const Record& record, Location folder)
{
    if (!joliet_root_) return std::nullopt;
    const std::optional<Location> twin = joliet_twin(folder);
    if (!twin) return std::nullopt;
    // Finding the twin pairs only the folders above this one; the entries of the folder itself are
    // paired here, before the lookup.
    pair_joliet_folders(folder, *twin);
    // The lookup is by the record's address, so `record` must be the one held in the folder's own
    // entries; an equal copy elsewhere finds nothing.
    const auto found = joliet_records_.find(&record);
    if (found == joliet_records_.end()) return std::nullopt;
    path_names::ReadName name = recorded_name(*found->second, Tree::joliet);
    if (!name.valid || name.text.empty()) return std::nullopt;
    return name;
}

// The twin in another tree of `folder`, a folder of hierarchy `h`: its
// parents' twins are found from the root down, and each is paired with its
// own folders (`pair`) on the way, which records the next twin in `twins`.
template <class Twin, class Pair>
std::optional<Twin> OpenedImage::twin_through_parents(Hierarchy h, Location folder, const Twin& root_twin,
                                                      const std::map<std::uint32_t, Twin>& twins, Pair pair)
{
    const std::uint32_t root = h == Hierarchy::iso ? iso_root_.sector : joliet_root_->sector;
    // For a folder B in A this becomes {B, A, root}. For the root itself it stays {root}, the walk
    // below does nothing, and the root's twin is the answer.
    std::vector<Location> ancestry{folder};  // the folder and its parents, up to the root
    while (ancestry.back().sector != root) {
        // Bounds the climb, so parent links that form a loop end in no twin instead of running
        // forever.
        if (ancestry.size() > limits::kMaxPathDepth + 1) return std::nullopt;
        const auto parent = parents_.find({int(h), ancestry.back().sector});
        if (parent == parents_.end()) return std::nullopt;
        ancestry.push_back(parent->second);
    }
    Twin twin = root_twin;
    // For {B, A, root}, pairing the root with its twin records A's twin, and pairing A with that
    // records B's. `twins` refers to the map that `pair` fills, so each lookup sees what was just
    // added. A folder left unpaired on the way leaves everything below it without a twin.
    for (std::size_t i = ancestry.size() - 1; i > 0; --i) {
        pair(ancestry[i], twin);
        const auto found = twins.find(ancestry[i - 1].sector);
        if (found == twins.end()) return std::nullopt;
        twin = found->second;
    }
    return twin;
}

std::optional<OpenedImage::Location> OpenedImage::joliet_twin(Location folder)
{
    if (!joliet_root_) return std::nullopt;
    return twin_through_parents(Hierarchy::iso, folder, *joliet_root_, joliet_folders_,
                                [this](Location iso, Location joliet) { pair_joliet_folders(iso, joliet); });
}

// The pointers lead into the folder's own entries, so they hold only while that Directory is kept,
// and their addresses serve as keys for the names found.
std::vector<const OpenedImage::Entry*> OpenedImage::named_entries(Location folder)
{
    // Folders moved by Rock Ridge, and the folder they are moved into, stand
    // elsewhere in the other trees.
    std::vector<const Entry*> named;
    const bool root = folder.sector == iso_root_.sector;
    for (const Entry& e : directory(Hierarchy::iso, folder)->entries)
        if ((e.record.kind == Record::Kind::file || e.record.kind == Record::Kind::directory) && !e.record.relocated &&
            !e.record.child_link() && !(root && is_relocation_directory(e)))
            named.push_back(&e);
    return named;
}

EntryCandidate OpenedImage::recorded_candidate(Hierarchy h, const Record& r)
{
    Candidate candidate;
    candidate.dir = r.kind == Record::Kind::directory;
    if (!candidate.dir) {
        candidate.key = file_key(std::uint64_t(r.extent.sector) * limits::kSector, r.length());
        return candidate;
    }
    // Set before the folder is read, so that one whose records are damaged keeps an empty key but
    // can still be paired by name.
    candidate.name = plain_name_form(h == Hierarchy::joliet ? recorded_name(r, Tree::joliet).text
                                     : r.has_rr()           ? std::string(r.rr_name())
                                                            : std::string(r.identifier()));
    try {
        std::vector<std::uint64_t> offsets;
        // Only files directly in the folder count, not those in its subfolders. Empty ones are
        // passed over because the sector they record may be that of another file's data.
        for (const Entry& child : directory(h, {r.extent.sector, r.extent.length})->entries)
            if (child.record.kind == Record::Kind::file && child.record.length() > 0)
                offsets.push_back(std::uint64_t(child.record.extent.sector) * limits::kSector);
        candidate.key = folder_key(std::move(offsets));
    } catch (const ImageLibraryInvalidInput&) {
    }
    return candidate;
}

void OpenedImage::pair_joliet_folders(Location iso_folder, Location joliet_folder)
{
    // Marked before the work, so each folder is paired once, and one that fails is not tried
    // again.
    if (!joliet_paired_.insert(iso_folder.sector).second) return;
    try {
        const std::vector<const Entry*> iso = named_entries(iso_folder);
        std::vector<const Record*> joliet;
        for (const Entry& e : directory(Hierarchy::joliet, joliet_folder)->entries)
            if (e.record.kind == Record::Kind::file || e.record.kind == Record::Kind::directory)
                joliet.push_back(&e.record);
        // `a` and `b` are filled in the order of `iso` and `joliet`, since the pairs come back as
        // positions in them.
        std::vector<Candidate> a, b;
        for (const Entry* e : iso) a.push_back(recorded_candidate(Hierarchy::iso, e->record));
        for (const Record* r : joliet) b.push_back(recorded_candidate(Hierarchy::joliet, *r));
        for (const auto& [i, j] : pair_entries(a, b)) {
            const Record& mine = iso[i]->record;
            joliet_records_.emplace(&mine, joliet[j]);
            if (mine.kind != Record::Kind::directory) continue;
            const Location twin{joliet[j]->extent.sector, joliet[j]->extent.length};
            // The twin's place is kept under the ISO folder's sector, where twin_through_parents
            // looks for it when it goes one level deeper.
            joliet_folders_.emplace(mine.extent.sector, twin);
        }
    } catch (const ImageLibraryInvalidInput&) {
        // A damaged Joliet folder gives no names.
    }
}

// ---- the UDF tree
std::optional<path_names::ReadName> OpenedImage::udf_name(const Record& record, Location folder)
{
    if (!udf_) return std::nullopt;
    const std::optional<std::string> twin = udf_twin(folder);
    if (!twin) return std::nullopt;
    pair_udf_folders(folder, *twin);
    const auto found = udf_names_.find(&record);
    if (found == udf_names_.end()) return std::nullopt;
    return path_names::ReadName{found->second, true};
}

// A UDF folder is known by its path rather than by a sector, so the walk starts at "/" and each
// pairing adds one name to the path.
std::optional<std::string> OpenedImage::udf_twin(Location folder)
{
    if (!udf_) return std::nullopt;
    return twin_through_parents(Hierarchy::iso, folder, std::string("/"), udf_folders_,
                                [this](Location iso, const std::string& udf) { pair_udf_folders(iso, udf); });
}

EntryCandidate OpenedImage::udf_candidate(const DirectoryRecord& record, const std::string& path)
{
    Candidate candidate;
    candidate.dir = record.is_dir();
    if (candidate.dir) candidate.name = plain_name_form(record.name());
    try {
        if (!candidate.dir) {
            if (record.is_symlink() || record.is_special()) return candidate;
            // The offset is in bytes, as recorded_candidate's is, so that keys from both trees can
            // be compared. Where no data start is told, the key stays empty.
            if (const auto offset = udf_->data_start(record, path))
                candidate.key = file_key(*offset, record.data_length());
            return candidate;
        }
        candidate.key = folder_key(udf_->file_data_starts(path));
    } catch (const ImageLibraryInvalidInput&) {
    }
    return candidate;
}

void OpenedImage::pair_udf_folders(Location iso_folder, const std::string& udf_folder)
{
    if (!udf_paired_.insert(iso_folder.sector).second) return;
    try {
        const std::vector<const Entry*> iso = named_entries(iso_folder);
        std::vector<RecordPtr> udf;
        for (RecordPtr& child : udf_->list_children(udf_folder))
            if (!child->is_dotdot()) udf.push_back(std::move(child));
        std::vector<Candidate> a, b;
        for (const Entry* e : iso) a.push_back(recorded_candidate(Hierarchy::iso, e->record));
        for (const RecordPtr& r : udf) b.push_back(udf_candidate(*r, text::joined_path(udf_folder, r->name())));
        for (const auto& [i, j] : pair_entries(a, b)) {
            const Record& mine = iso[i]->record;
            const std::string name = udf[j]->name();
            // A renamed entry lends no name, but a folder still gets its twin below, under the
            // name the UDF listing gives it, so that the entries inside it can be paired.
            if (!udf[j]->renamed()) udf_names_.emplace(&mine, name);
            if (mine.kind != Record::Kind::directory) continue;
            const std::string twin = text::joined_path(udf_folder, name);
            udf_folders_.emplace(mine.extent.sector, twin);
        }
    } catch (const ImageLibraryInvalidInput&) {
        // A damaged UDF folder gives no names.
    }
}

}  // namespace isolib
