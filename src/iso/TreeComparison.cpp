#include "iso/TreeComparison.h"

#include <QHash>
#include <QSet>
#include <QStringView>

#include <algorithm>
#include <map>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "iso/EntryPairing.h"
#include "iso/NameForms.h"
#include "iso/PathText.h"

namespace tree_comparison {

quint32 ComparedNames::add(QStringView name)
{
    name = name.left(kLongest);
    if (pages_.empty() || pages_.back().size() + name.size() > kPage) pages_.emplace_back().reserve(kPage);
    const quint32 at = mark();
    pages_.back().append(name);
    return at;
}

void ComparedNames::truncate(quint32 mark)
{
    const std::size_t pages = mark == 0 ? 0 : (mark - 1) / kPage + 1;
    pages_.resize(pages);
    if (!pages_.empty()) pages_.back().truncate(mark - qsizetype(pages - 1) * kPage);
}

namespace {

using Kind = ComparedEntry::Kind;

// What a tree's notes tell of its entries beyond the listing.
struct NotedEntries {
    QHash<QString, QStringList> left_out;  // by folder path: the names of the entries left out there
    QSet<QString> substitutes;             // paths of the entries shown under substitutes
    QSet<QString> unreadable;              // folders that could not be read
};

QString folder_of(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

NotedEntries noted_entries(const QList<ImageNote>& notes)
{
    NotedEntries noted;
    for (const ImageNote& note : notes) {
        switch (note.kind) {
        case ImageNote::Kind::symbolic_link:
        case ImageNote::Kind::special_file:
            noted.left_out[folder_of(note.path)].append(note.path.mid(note.path.lastIndexOf(QLatin1Char('/')) + 1));
            break;
        case ImageNote::Kind::renamed: noted.substitutes.insert(note.path); break;
        case ImageNote::Kind::unreadable: noted.unreadable.insert(note.path); break;
        default: break;
        }
    }
    return noted;
}

// Fills `folder`, at `path` in the listing, with the entries `records` and
// those the notes name as left out there, and so on down.
void add_folder(ComparedTree& tree, ComparedEntry& folder, const QList<ListingRecord>& records, const QString& path,
                const NotedEntries& noted)
{
    const QStringList left_out = noted.left_out.value(path);
    folder.count = quint32(records.size());
    folder.left_out = quint32(left_out.size());
    folder.unreadable = noted.unreadable.contains(path);
    if (records.isEmpty() && left_out.isEmpty()) return;
    folder.block = quint32(tree.blocks.size());
    tree.blocks.emplace_back();  // its place, before the folders below take theirs
    std::vector<ComparedEntry> block(std::size_t(records.size() + left_out.size()));
    auto entry = block.begin();
    for (const ListingRecord& record : records) {
        tree.name_entry(*entry, record.name);
        entry->kind = record.is_dir ? Kind::folder : Kind::file;
        entry->size = record.size;
        entry->data_at = record.is_dir ? 0 : record.data_offset;
        entry->substitute = !noted.substitutes.isEmpty() && noted.substitutes.contains(record.path);
        if (record.is_dir) add_folder(tree, *entry, record.children, record.path, noted);
        ++entry;
    }
    for (const QString& name : left_out) {
        tree.name_entry(*entry, name);
        entry->kind = Kind::left_out;
        ++entry;
    }
    tree.blocks[folder.block] = std::move(block);
}

// ----------------------------------------------------------------- sides --

// The name `name` as names held are looked up by: in any case where names
// are made by rules.
QString name_key(QStringView name, bool by_rules) { return by_rules ? case_folded(name) : as_it_is(name); }

// A compared tree as one side of a comparison: its folders are its entries.
// Where its folders were not read with the folder that lists them, what is
// below them is not known.
class TreeSide {
public:
    using Folder = const ComparedEntry*;

    explicit TreeSide(const ComparedTree& tree, bool folders_read = true) : tree_(tree), folders_read_(folders_read) {}

    Folder root() const { return &tree_.root; }
    bool unreadable(Folder folder) const { return folder->unreadable; }
    Candidates candidates(Folder folder, bool with_left_out) const
    {
        Candidates result;
        result.reserve(folder->count + (with_left_out ? folder->left_out : 0));
        const std::span<const ComparedEntry> block =
            folder->count + folder->left_out == 0 ? std::span<const ComparedEntry>() : std::span(tree_.blocks[folder->block]);
        const std::size_t end = folder->count + (with_left_out ? folder->left_out : 0);
        for (std::size_t i = 0; i < end; ++i) result.push_back(candidate_of(block[i], qsizetype(i)));
        return result;
    }
    Folder child(Folder folder, const Candidate& candidate) const
    {
        return &tree_.blocks[folder->block][std::size_t(candidate.source)];
    }
    Candidate candidate_of(const ComparedEntry& entry, qsizetype source) const
    {
        Candidate candidate;
        candidate.name = tree_.name(entry);
        candidate.kind = entry.kind;
        candidate.size = entry.size;
        candidate.data_at = entry.kind == Kind::file ? entry.data_at : 0;
        candidate.substitute = entry.substitute;
        candidate.source = source;
        if (entry.kind == Kind::folder && folders_read_) {
            candidate.below = below(&entry);
            candidate.described = true;
        }
        return candidate;
    }
    // What is below a folder (see Below), worked out once.
    Below below(Folder folder, int depth = 0) const
    {
        if (depth > isolib::kMaxFolderDepth) return {};
        if (const auto known = below_.find(folder); known != below_.end()) return known->second;
        Below sum;
        for (const ComparedEntry& child : tree_.listed_in(*folder))
            sum += child.kind == Kind::folder ? folder_below(below(&child, depth + 1))
                                              : file_below(child.data_at, child.size);
        below_.emplace(folder, sum);
        return sum;
    }
    const ComparedTree& tree() const { return tree_; }

private:
    const ComparedTree& tree_;
    const bool folders_read_;
    mutable std::unordered_map<Folder, Below> below_;
};

// A listing as one side of a comparison, read where it lies.
class ListingSide {
public:
    struct Folder {
        const QList<ListingRecord>* entries = nullptr;
        QString path;
    };

    explicit ListingSide(const ListedTree& listed) : listed_(listed), noted_(noted_entries(listed.notes)) {}

    Folder root() const { return {&listed_.entries, QStringLiteral("/")}; }
    bool unreadable(const Folder& folder) const { return noted_.unreadable.contains(folder.path); }
    Candidates candidates(const Folder& folder, bool with_left_out) const
    {
        const auto left_out = with_left_out ? noted_.left_out.constFind(folder.path) : noted_.left_out.cend();
        Candidates result;
        result.reserve(std::size_t(folder.entries->size()) + (left_out == noted_.left_out.cend() ? 0 : left_out->size()));
        for (qsizetype i = 0; i < folder.entries->size(); ++i) {
            const ListingRecord& record = (*folder.entries)[i];
            Candidate& candidate = result.emplace_back();
            candidate.name = record.name;
            candidate.kind = record.is_dir ? Kind::folder : Kind::file;
            candidate.size = record.size;
            candidate.data_at = record.is_dir ? 0 : record.data_offset;
            candidate.substitute = !noted_.substitutes.isEmpty() && noted_.substitutes.contains(record.path);
            candidate.source = i;
            if (record.is_dir) {
                candidate.below = below({&record.children, record.path});
                candidate.described = true;
            }
        }
        if (left_out != noted_.left_out.cend())
            for (const QString& name : *left_out) {
                Candidate& candidate = result.emplace_back();
                candidate.name = name;
                candidate.kind = Kind::left_out;
            }
        return result;
    }
    Folder child(const Folder& folder, const Candidate& candidate) const
    {
        const ListingRecord& record = (*folder.entries)[candidate.source];
        return {&record.children, record.path};
    }
    // What is below a folder (see Below), worked out once.
    Below below(const Folder& folder, int depth = 0) const
    {
        if (depth > isolib::kMaxFolderDepth) return {};
        if (const auto known = below_.find(folder.entries); known != below_.end()) return known->second;
        Below sum;
        for (const ListingRecord& child : *folder.entries)
            sum += child.is_dir ? folder_below(below({&child.children, child.path}, depth + 1))
                                : file_below(child.data_offset, child.size);
        below_.emplace(folder.entries, sum);
        return sum;
    }

private:
    const ListedTree& listed_;
    NotedEntries noted_;
    mutable std::unordered_map<const QList<ListingRecord>*, Below> below_;
};

// ------------------------------------------------------------ comparison --

qint64 entries_below(const ComparedTree& tree, const ComparedEntry& folder)
{
    qint64 count = folder.count;
    for (const ComparedEntry& child : tree.listed_in(folder))
        if (child.kind == Kind::folder) count += entries_below(tree, child);
    return count;
}

// What the held side lists in one folder under each name, looked up by the
// names of the entries it lacks (made when first asked).
class HeldNames {
public:
    HeldNames(const Candidates& held, bool by_rules) : held_(held), by_rules_(by_rules) {}

    std::optional<Kind> kind_of(QStringView name)
    {
        if (!made_) {
            for (const Candidate& entry : held_)
                if (entry.kind != Kind::left_out) kinds_.insert(name_key(entry.name, by_rules_), entry.kind);
            made_ = true;
        }
        const auto found = kinds_.constFind(name_key(name, by_rules_));
        return found == kinds_.cend() ? std::nullopt : std::optional(*found);
    }

private:
    const Candidates& held_;
    const bool by_rules_;
    bool made_ = false;
    QHash<QString, Kind> kinds_;
};

template <class HeldSide>
class Comparison {
public:
    Comparison(const HeldSide& held, const ComparedTree& wanted, bool names_made_by_rules,
               const std::function<void(const QString&)>& same_name)
        : held_(held), wanted_(wanted), names_made_by_rules_(names_made_by_rules), same_name_(same_name)
    {
    }

    QList<LackedEntry> run()
    {
        compare_folders(QStringLiteral("/"), held_.root(), wanted_.root(), 0);
        // Folders the ISO 9660 names record elsewhere, once every empty
        // record left in their place has been met.
        for (std::size_t i = 0; i < maybe_moved_.size(); ++i) {
            const MaybeMoved moved = maybe_moved_[i];
            if (!found_moved(moved)) lack(moved.held_path, *moved.folder, std::nullopt);
        }
        return std::move(lacked_);
    }

private:
    using HeldFolder = typename HeldSide::Folder;

    // A folder of the held side where a folder of names made by rules may
    // stand: one whose empty record it is paired with, or any.
    struct Place {
        HeldFolder folder;
        QString path;
        QString name;  // as the rules make it
        quint64 data_below = 0;
    };
    // Places, by the data below them and by their names; a place taken is
    // taken from every set of places it is in.
    class Places {
    public:
        void add(Place place)
        {
            const std::size_t at = all_.size();
            if (place.data_below != 0) by_data_.emplace(place.data_below, at);
            by_name_.emplace(place.name, at);
            all_.push_back(std::move(place));
        }
        // The place not taken of the same data below as a folder of names
        // made by rules whose name is `ruled` (0: none) and whose name
        // agrees; else, `by_name`, the first whose name agrees.
        const Place* find(QStringView ruled, quint64 data_below, bool by_name, const QSet<QString>& taken) const
        {
            const auto agrees = [&](const Place& place) {
                return place.name == ruled || cut_either_way(place.name, ruled);
            };
            if (data_below != 0)
                for (auto [at, end] = by_data_.equal_range(data_below); at != end; ++at) {
                    const Place& place = all_[at->second];
                    if (!taken.contains(place.path) && agrees(place)) return &place;
                }
            if (!by_name) return nullptr;
            // The same name or one of which it is a cut-short form (which
            // begin alike); one that is a cut-short form of it.
            const QString beginning = cut_beginning(ruled).toString();
            for (auto at = by_name_.lower_bound(beginning); at != by_name_.end() && at->first.startsWith(beginning); ++at)
                if (!taken.contains(all_[at->second].path) && agrees(all_[at->second])) return &all_[at->second];
            for (qsizetype length = ruled.size() - 1; length > 0; --length)
                for (auto [at, end] = by_name_.equal_range(ruled.left(length).toString()); at != end; ++at)
                    if (!taken.contains(all_[at->second].path) && agrees(all_[at->second])) return &all_[at->second];
            return nullptr;
        }

    private:
        std::vector<Place> all_;
        std::unordered_multimap<quint64, std::size_t> by_data_;
        std::multimap<QString, std::size_t> by_name_;
    };
    // A folder of the wanted side the held side lacks where it stands: it
    // may have been moved for depth (`held_path` is where it would stand).
    struct MaybeMoved {
        QString held_path;
        const ComparedEntry* folder = nullptr;
        int depth = 0;
    };

    void compare_folders(const QString& held_path, const HeldFolder& held, TreeSide::Folder wanted, int depth)
    {
        if (wanted->count == 0 || held_.unreadable(held) || depth > isolib::kMaxFolderDepth) return;
        Candidates wanted_entries = wanted_.candidates(wanted, false);
        Candidates held_entries = held_.candidates(held, true);
        pair_entries(wanted_entries, held_entries, names_made_by_rules_);
        HeldNames held_names(held_entries, names_made_by_rules_);
        for (const Candidate& entry : wanted_entries) {
            const ComparedEntry& record = *wanted_.child(wanted, entry);
            if (entry.pair < 0) {
                const QString path = path_text::join_image_path(held_path, entry.name.toString());
                const std::optional<Kind> instead = held_names.kind_of(entry.name);
                if (names_made_by_rules_ && record.kind == Kind::folder && !instead)
                    maybe_moved_.push_back({path, &record, depth + 1});
                else
                    lack(path, record, instead);
                continue;
            }
            const Candidate& twin = held_entries[std::size_t(entry.pair)];
            const bool same_name = same_name_ && twin.kind != Kind::left_out && twin.name == entry.name;
            if (!same_name && twin.kind != Kind::folder) continue;
            const QString twin_path = path_text::join_image_path(held_path, twin.name.toString());
            if (same_name) same_name_(twin_path);
            if (record.kind == Kind::folder && twin.kind == Kind::folder)
                compare_folders(twin_path, held_.child(held, twin), &record, depth + 1);
            else if (record.kind == Kind::file && twin.kind == Kind::folder) {  // the empty record of a moved folder
                const HeldFolder folder = held_.child(held, twin);
                moved_from_.add({folder, twin_path, name_by_rules(twin.name), held_.below(folder).data});
            }
        }
    }

    void lack(const QString& path, const ComparedEntry& record, std::optional<Kind> instead)
    {
        lacked_.append({path, &wanted_.tree(), &record, 1 + (record.kind == Kind::folder ? entries_below(record) : 0),
                        instead});
    }

    qint64 entries_below(const ComparedEntry& folder) const { return tree_comparison::entries_below(wanted_.tree(), folder); }

    // A folder of names made by rules that the held side has elsewhere,
    // moved there for depth: the one whose empty record it left in its place
    // is of the same data below it, or (where none is) bears its name; else
    // the one of its name and of the same data below it anywhere. It is
    // compared there. A folder that holds nothing but such folders (the one
    // they were moved into) is no entry of its own.
    bool found_moved(const MaybeMoved& moved)
    {
        const ComparedEntry& folder = *moved.folder;
        if (moved.depth > isolib::kMaxFolderDepth) return false;
        const QString ruled = name_by_rules(wanted_.tree().name(folder));
        const quint64 data_below = wanted_.below(&folder).data;
        const Place* place = moved_from_.find(ruled, data_below, true, taken_);
        if (!place) place = every_place().find(ruled, data_below, false, taken_);
        if (place) {
            taken_.insert(place->path);
            // Comparing there may add places: the place is copied first.
            const QString path = place->path;
            const HeldFolder there = place->folder;
            compare_folders(path, there, &folder, moved.depth + 1);
            return true;
        }
        const std::span<const ComparedEntry> inside = wanted_.tree().listed_in(folder);
        const bool only_folders = std::all_of(inside.begin(), inside.end(),
                                              [](const ComparedEntry& e) { return e.kind == Kind::folder; });
        if (inside.empty() || !only_folders) return false;
        for (const ComparedEntry& child : inside)
            maybe_moved_.push_back(
                {path_text::join_image_path(moved.held_path, wanted_.tree().name(child).toString()), &child, moved.depth + 1});
        return true;
    }

    // Every folder of the held side, made when first asked for: only where
    // a folder moved for depth left no empty record to find it by.
    Places& every_place()
    {
        if (all_places_) return *all_places_;
        all_places_.emplace();
        const std::function<void(const HeldFolder&, const QString&, int)> walk = [&](const HeldFolder& folder,
                                                                                   const QString& path, int depth) {
            if (depth > isolib::kMaxFolderDepth) return;
            for (const Candidate& entry : held_.candidates(folder, false)) {
                if (entry.kind != Kind::folder) continue;
                const QString child_path = path_text::join_image_path(path, entry.name.toString());
                const HeldFolder child = held_.child(folder, entry);
                all_places_->add({child, child_path, name_by_rules(entry.name), entry.below.data});
                walk(child, child_path, depth + 1);
            }
        };
        walk(held_.root(), QStringLiteral("/"), 0);
        return *all_places_;
    }

    const HeldSide& held_;
    const TreeSide wanted_;
    const bool names_made_by_rules_;
    const std::function<void(const QString&)>& same_name_;
    QList<LackedEntry> lacked_;
    std::vector<MaybeMoved> maybe_moved_;
    Places moved_from_;
    std::optional<Places> all_places_;
    QSet<QString> taken_;  // the paths of the places taken
};

// A comparison of the tree shown with a tree read folder by folder: each
// folder is read, compared and let go before the folders in it are; what the
// tree shown lacks is kept, with everything below it. A folder that names do
// not pair is read whole to pair it by what is below it, and let go.
class LiveComparison {
public:
    LiveComparison(const ListingSide& held, FolderReader& reader, ComparedTree& found_in,
                   const std::function<void(const QString&)>& same_name)
        : held_(held), reader_(reader), found_in_(found_in), same_name_(same_name)
    {
    }

    QList<LackedEntry> run()
    {
        compare_folders(QStringLiteral("/"), held_.root(), QStringLiteral("/"), 0);
        return std::move(lacked_);
    }

private:
    struct Next {
        QString held_path;
        ListingSide::Folder held;
        QString wanted_path;
    };

    void compare_folders(const QString& held_path, const ListingSide::Folder& held, const QString& wanted_path, int depth)
    {
        if (held_.unreadable(held) || depth > isolib::kMaxFolderDepth) return;
        const std::size_t blocks = read_.blocks.size();
        const quint32 names = read_.names.mark();
        std::vector<Next> next;
        const ComparedEntry folder = reader_.read_folder(wanted_path, read_);
        if (folder.count > 0) {
            const TreeSide wanted(read_, false);
            Candidates wanted_entries = wanted.candidates(&folder, false);
            Candidates held_entries = held_.candidates(held, true);
            pair_entries(wanted_entries, held_entries, false, [&](Candidate& entry) {
                describe(entry, path_text::join_image_path(wanted_path, entry.name.toString()));
            });
            HeldNames held_names(held_entries, false);
            for (const Candidate& entry : wanted_entries) {
                if (entry.pair < 0) {
                    lack(held_path, wanted_path, *wanted.child(&folder, entry), held_names.kind_of(entry.name));
                    continue;
                }
                const Candidate& twin = held_entries[std::size_t(entry.pair)];
                const bool same_name = same_name_ && twin.kind != Kind::left_out && twin.name == entry.name;
                if (!same_name && !(entry.kind == Kind::folder && twin.kind == Kind::folder)) continue;
                const QString twin_path = path_text::join_image_path(held_path, twin.name.toString());
                if (same_name) same_name_(twin_path);
                if (entry.kind == Kind::folder && twin.kind == Kind::folder)
                    next.push_back({twin_path, held_.child(held, twin),
                                    path_text::join_image_path(wanted_path, entry.name.toString())});
            }
        }
        // What this folder holds is let go before the folders in it are read.
        read_.blocks.resize(blocks);
        read_.names.truncate(names);
        for (const Next& folder_in : next) compare_folders(folder_in.held_path, folder_in.held, folder_in.wanted_path, depth + 1);
    }

    // Tells what is below the folder `entry`, at `path`, read whole and let go.
    void describe(Candidate& entry, const QString& path)
    {
        const std::size_t blocks = described_.blocks.size();
        const quint32 names = described_.names.mark();
        const ComparedEntry whole = reader_.read_whole(path, described_);
        entry.below = TreeSide(described_).below(&whole);
        entry.described = true;
        described_.blocks.resize(blocks);
        described_.names.truncate(names);
    }

    // Keeps `record` of the folder at `wanted_path`, and all below it.
    void lack(const QString& held_path, const QString& wanted_path, const ComparedEntry& record,
              std::optional<Kind> instead)
    {
        const QString name = read_.name(record).toString();
        ComparedEntry kept = record;
        if (record.kind == Kind::folder) {
            kept = reader_.read_whole(path_text::join_image_path(wanted_path, name), found_in_);
            kept.substitute = record.substitute;
        }
        found_in_.name_entry(kept, name);
        found_in_.blocks.push_back({kept});
        const ComparedEntry& entry = found_in_.blocks.back().front();
        lacked_.append({path_text::join_image_path(held_path, name), &found_in_, &entry,
                        1 + (entry.kind == Kind::folder ? entries_below(found_in_, entry) : 0), instead});
    }

    const ListingSide& held_;
    FolderReader& reader_;
    ComparedTree& found_in_;
    const std::function<void(const QString&)>& same_name_;
    ComparedTree read_;       // the folders being compared
    ComparedTree described_;  // a folder read whole to tell what is below it
    QList<LackedEntry> lacked_;
};

bool names_made_by_rules(isolib::Tree held, isolib::Tree wanted)
{
    return held == isolib::Tree::iso || wanted == isolib::Tree::iso;
}

}  // namespace

ComparedTree compared_tree(isolib::Tree tree, const QList<ListingRecord>& entries, const QList<ImageNote>& notes)
{
    ComparedTree compared;
    compared.tree = tree;
    const NotedEntries noted = noted_entries(notes);
    compared.complete = noted.unreadable.isEmpty();
    compared.root.kind = Kind::folder;
    add_folder(compared, compared.root, entries, QStringLiteral("/"), noted);
    return compared;
}

QList<LackedEntry> lacked_entries(const ComparedTree& held, const ComparedTree& wanted,
                                  const std::function<void(const QString& held_path)>& same_name)
{
    const TreeSide side(held);
    return Comparison(side, wanted, names_made_by_rules(held.tree, wanted.tree), same_name).run();
}

QList<LackedEntry> lacked_entries(const ListedTree& held, const ComparedTree& wanted,
                                  const std::function<void(const QString& held_path)>& same_name)
{
    const ListingSide side(held);
    return Comparison(side, wanted, names_made_by_rules(held.tree, wanted.tree), same_name).run();
}

QList<LackedEntry> lacked_entries(const ListedTree& held, FolderReader& wanted, ComparedTree& found_in,
                                  const std::function<void(const QString& held_path)>& same_name)
{
    found_in.tree = wanted.tree();
    if (names_made_by_rules(held.tree, wanted.tree())) {
        // Folders moved for depth are found by what is below them: the
        // tree is read whole.
        found_in.root = wanted.read_whole(QStringLiteral("/"), found_in);
        found_in.complete = found_in.complete && !found_in.root.unreadable;
        return lacked_entries(held, found_in, same_name);
    }
    const ListingSide side(held);
    return LiveComparison(side, wanted, found_in, same_name).run();
}

QList<qsizetype> same_entries(const QList<LackedEntry>& earlier, const QList<LackedEntry>& later,
                              bool names_made_by_rules)
{
    QList<qsizetype> same(later.size(), -1);
    // The entries of one folder are compared with one another.
    QHash<QString, QList<qsizetype>> earlier_in, later_in;
    for (qsizetype i = 0; i < earlier.size(); ++i) earlier_in[folder_of(earlier[i].path)].append(i);
    for (qsizetype i = 0; i < later.size(); ++i) later_in[folder_of(later[i].path)].append(i);
    for (auto folder = later_in.cbegin(); folder != later_in.cend(); ++folder) {
        const QList<qsizetype> held_at = earlier_in.value(folder.key());
        if (held_at.isEmpty()) continue;
        Candidates wanted, held;
        for (const qsizetype i : *folder) wanted.push_back(TreeSide(*later[i].tree).candidate_of(*later[i].entry, i));
        for (const qsizetype i : held_at) held.push_back(TreeSide(*earlier[i].tree).candidate_of(*earlier[i].entry, i));
        // A substitute is one tree's own: here names decide.
        for (Candidate& entry : wanted) entry.substitute = false;
        for (Candidate& entry : held) entry.substitute = false;
        pair_entries(wanted, held, names_made_by_rules);
        for (std::size_t w = 0; w < wanted.size(); ++w)
            if (wanted[w].pair >= 0) same[(*folder)[qsizetype(w)]] = held_at[wanted[w].pair];
    }
    return same;
}

qint64 count_of(const QList<LackedEntry>& lacked)
{
    qint64 count = 0;
    for (const LackedEntry& entry : lacked) count += entry.count;
    return count;
}

}  // namespace tree_comparison
