// The UDF tree's names where a UDF name is a cut-short form of the Joliet or
// ISO 9660 name of the same entry: the fuller name is shown, and a path of
// shown names leads back to the recorded ones.
#include "reader.h"

#include "path_names.h"
#include "text.h"

#include <algorithm>
#include <bitset>
#include <functional>
#include <span>

namespace isolib {

namespace {

// The names of one folder of another tree that might be fuller forms of a
// UDF name, sorted, so that each UDF name looks only at those that begin alike.
std::vector<const ListedRecord*> sorted_names(std::span<const ListedRecord> children,
                                              const std::function<bool(const ListedRecord&)>& faithful)
{
    std::vector<const ListedRecord*> names;
    for (const ListedRecord& child : children)
        if (!child.renamed() && faithful(child)) names.push_back(&child);
    std::sort(names.begin(), names.end(),
              [](const ListedRecord* a, const ListedRecord* b) { return a->name_view() < b->name_view(); });
    return names;
}

}  // namespace

const ListedRecord* OpenedImage::fuller_form(const std::vector<const ListedRecord*>& sorted, Hierarchy h,
                                            const DirectoryRecord& udf, const std::string& path,
                                            std::optional<EntryCandidate>& udf_entry)
{
    // Every cut-short form begins with at least the name's first character.
    constexpr std::size_t kLookedAtMost = 64;
    const std::string name = udf.name();
    const std::string_view start = std::string_view(name).substr(0, 1);
    auto at = std::lower_bound(sorted.begin(), sorted.end(), start,
                               [](const ListedRecord* n, std::string_view s) { return n->name_view() < s; });
    const ListedRecord* twin = nullptr;
    for (std::size_t looked = 0; at != sorted.end() && (*at)->name_view().starts_with(start); ++at) {
        if (++looked > kLookedAtMost) return nullptr;
        const ListedRecord& other = **at;
        if (other.is_dir() != udf.is_dir() || !path_names::is_shortened_form(name, other.name_view())) continue;
        if (!udf_entry) udf_entry = udf_candidate(udf, path);
        if (recorded_candidate(h, other.record()).key != udf_entry->key) continue;
        if (twin) return nullptr;  // several: none is sure
        twin = &other;
    }
    return twin;
}

void OpenedImage::find_fuller_udf_names(const std::string& folder, const std::vector<RecordPtr>* listed,
                                        UdfFolderNames& names)
{
    try {
        // The Joliet names, and the ISO 9660 names where they are not mapped
        // forms (those never extend a UDF name: the comparison keeps case).
        // Sorted when a UDF name is first not found among them as it is.
        const FolderListing* joliet = names.joliet ? &listing(Tree::joliet, *names.joliet) : nullptr;
        // The ISO 9660 names as its listing names them, and the first byte
        // of each: a UDF name is cut short of none that begins otherwise.
        // The listing, whose records tell which entry each is, is made
        // only where a UDF name may be cut short of one of them.
        std::optional<path_names::FolderNames> iso_names_read;
        std::bitset<256> iso_first_bytes;
        if (names.iso) {
            std::vector<path_names::ReadName> recorded;
            for (const Entry& e : directory(Hierarchy::iso, *names.iso)->entries)
                if (!e.record.is_dot() && !e.record.is_dotdot()) recorded.push_back(recorded_name(e.record, Tree::iso));
            iso_names_read.emplace(std::move(recorded));
            for (std::size_t i = 0; i < iso_names_read->size(); ++i)
                if (!iso_names_read->name(i).empty()) iso_first_bytes.set(std::uint8_t(iso_names_read->name(i).front()));
        }
        const FolderListing* iso = nullptr;
        std::optional<std::vector<const ListedRecord*>> joliet_names, iso_names;
        const auto joliet_sorted = [&]() -> const std::vector<const ListedRecord*>& {
            if (!joliet_names)
                joliet_names = sorted_names(joliet->children(), [](const ListedRecord& j) {
                    return recorded_name(j.record(), Tree::joliet).valid;
                });
            return *joliet_names;
        };
        const auto iso_sorted = [&]() -> const std::vector<const ListedRecord*>& {
            if (!iso) iso = &listing(Tree::iso, *names.iso);
            if (!iso_names)
                iso_names = sorted_names(iso->children(),
                                         [](const ListedRecord& i) { return recorded_name(i.record(), Tree::iso).valid; });
            return *iso_names;
        };

        const std::vector<RecordPtr> own_listing = listed ? std::vector<RecordPtr>() : udf_->list_children(folder);
        const std::vector<RecordPtr>& udf = listed ? *listed : own_listing;
        // The names taken in the folder: made when a fuller name is first found.
        std::optional<std::set<std::string, std::less<>>> taken;
        std::size_t position = 0;  // among the children: the other trees mostly list them in the same order
        for (const RecordPtr& r : udf) {
            if (r->is_dotdot()) continue;
            const std::size_t likely = position++;
            if (r->renamed()) continue;
            const std::string name = r->name();
            // A tree that names it alike gives nothing more.
            const bool look_in_joliet = joliet && !joliet->names.find(name, likely);
            const bool look_in_iso = iso_names_read && !iso_names_read->find(name, likely) && !name.empty() &&
                                     iso_first_bytes.test(std::uint8_t(name.front()));
            if (!look_in_joliet && !look_in_iso) continue;
            const std::string path = text::joined_path(folder, name);
            std::optional<EntryCandidate> mine;
            const ListedRecord* from_joliet =
                look_in_joliet ? fuller_form(joliet_sorted(), Hierarchy::joliet, *r, path, mine) : nullptr;
            const ListedRecord* from_iso =
                look_in_iso ? fuller_form(iso_sorted(), Hierarchy::iso, *r, path, mine) : nullptr;
            // The Joliet name first, unless it is itself cut short of the ISO 9660 name.
            const ListedRecord* twin = from_joliet;
            if (from_iso && (!twin || path_names::is_shortened_form(twin->name_view(), from_iso->name_view())))
                twin = from_iso;
            if (!twin) continue;
            if (!taken) {
                taken.emplace();
                for (const RecordPtr& sibling : udf)
                    if (!sibling->is_dotdot()) taken->insert(sibling->name());
            }
            std::string shown(twin->name_view());
            if (!taken->insert(shown).second) continue;  // a sibling's name: the UDF name stays
            names.recorded.emplace(shown, name);
            names.shown.emplace(name, std::move(shown));
        }
    } catch (const ImageLibraryInvalidInput&) {
        // A folder the trees cannot read gives no fuller names.
        names.shown.clear();
        names.recorded.clear();
    }
}

std::optional<OpenedImage::Location> OpenedImage::twin_folder_named(Tree tree, const std::optional<Location>& parent,
                                                                    const UdfPath& folder)
{
    if (!parent) return std::nullopt;
    try {
        const FolderListing& other = listing(tree, *parent);
        // The name shown, or, where it came from another tree, the UDF name
        // where both trees name the folder alike.
        std::optional<std::size_t> at = other.names.find(folder.shown_name);
        if (!at && folder.fuller) at = other.names.find(folder.recorded_name);
        if (!at) return std::nullopt;
        const Record& found = other.child(*at).record();
        if (found.kind != Record::Kind::directory) return std::nullopt;
        return Location{found.extent.sector, found.extent.length};
    } catch (const ImageLibraryInvalidInput&) {
        return std::nullopt;
    }
}

OpenedImage::UdfPath OpenedImage::udf_path(const std::string& shown_path)
{
    UdfPath at;
    if (!joliet_root_ && !has_iso_) {
        at.recorded = shown_path;
        return at;
    }
    text::PathComponents parts(shown_path);
    for (std::optional<std::string_view> part = parts.next(); part; part = parts.next()) {
        UdfFolderNames& names = udf_folder_names(at);
        const auto fuller = names.recorded.find(*part);
        std::string recorded(*part);
        if (fuller != names.recorded.end()) recorded = fuller->second;
        else if (names.shown.count(recorded)) throw ImageLibraryInvalidInput("Path not found in the UDF tree: " + shown_path);
        at.recorded = text::joined_path(at.recorded, recorded);
        at.parent = &names;
        at.shown_name = std::string(*part);
        at.recorded_name = std::move(recorded);
        at.fuller = fuller != names.recorded.end();
    }
    return at;
}

OpenedImage::UdfFolderNames& OpenedImage::udf_folder_names(const UdfPath& folder, const std::vector<RecordPtr>* listed)
{
    std::unique_ptr<UdfFolderNames>& names =
        folder.parent ? folder.parent->folders[folder.recorded_name] : udf_root_names_;
    if (!names) {
        names = std::make_unique<UdfFolderNames>();
        if (folder.parent) {
            names->joliet = twin_folder_named(Tree::joliet, folder.parent->joliet, folder);
            names->iso = twin_folder_named(Tree::iso, folder.parent->iso, folder);
        } else {
            names->joliet = joliet_root_;
            if (has_iso_) names->iso = iso_root_;
        }
        if (names->joliet || names->iso) find_fuller_udf_names(folder.recorded, listed, *names);
    }
    return *names;
}

}  // namespace isolib
