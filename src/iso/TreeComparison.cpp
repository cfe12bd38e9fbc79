#include "iso/TreeComparison.h"

#include <QHash>
#include <QSet>
#include <QStringView>

#include <algorithm>
#include <numeric>
#include <optional>
#include <span>
#include <vector>

#include "iso/EntryPairing.h"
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

// The data of the files a folder lists, in one number (data_mark); 0 where
// it lists none whose data is known.
quint64 contents_of(const ComparedTree& tree, const ComparedEntry& folder)
{
    quint64 contents = 0;
    for (const ComparedEntry& child : tree.listed_in(folder))
        if (child.kind == Kind::file && child.data_at != 0) contents += data_mark(child.data_at, child.size);
    return contents;
}

// The same for the entries of a listed folder.
quint64 contents_of(const QList<ListingRecord>& children)
{
    quint64 contents = 0;
    for (const ListingRecord& child : children)
        if (!child.is_dir && child.data_offset != 0) contents += data_mark(child.data_offset, child.size);
    return contents;
}

// ----------------------------------------------------------------- sides --

// A compared tree as one side of a comparison: its folders are its entries.
class TreeSide {
public:
    using Folder = const ComparedEntry*;

    explicit TreeSide(const ComparedTree& tree) : tree_(tree) {}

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
        if (entry.kind == Kind::folder) candidate.contents = contents_of(tree_, entry);
        return candidate;
    }
    const ComparedTree& tree() const { return tree_; }

private:
    const ComparedTree& tree_;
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
            if (record.is_dir) candidate.contents = contents_of(record.children);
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

private:
    const ListedTree& listed_;
    NotedEntries noted_;
};

// ------------------------------------------------------------ comparison --

qint64 entries_below(const ComparedTree& tree, const ComparedEntry& folder)
{
    qint64 count = folder.count;
    for (const ComparedEntry& child : tree.listed_in(folder))
        if (child.kind == Kind::folder) count += entries_below(tree, child);
    return count;
}

// The data below a folder, in one number (0: none).
template <class Side>
quint64 data_below(const Side& side, const typename Side::Folder& folder, int depth = 0)
{
    if (depth > isolib::kMaxFolderDepth) return 0;
    quint64 mark = 0;
    for (const Candidate& entry : side.candidates(folder, false)) {
        if (entry.has_data()) mark += data_mark(entry.data_at, entry.size);
        if (entry.kind == Kind::folder) mark += data_below(side, side.child(folder, entry), depth + 1);
    }
    return mark;
}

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
            if (!found_moved(moved)) lack(moved.held_path, *moved.folder);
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
        quint64 below = 0;  // the data below it, once asked for
        bool taken = false;
    };
    // Places in the order of their names, to look among those that begin
    // alike (as far as a few dozen).
    struct Places {
        std::vector<Place> all;
        std::vector<std::size_t> by_name;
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
        for (const Candidate& entry : wanted_entries) {
            const ComparedEntry& record = *wanted_.child(wanted, entry);
            if (entry.pair < 0) {
                const QString path = path_text::join_image_path(held_path, entry.name.toString());
                if (names_made_by_rules_ && record.kind == Kind::folder) maybe_moved_.push_back({path, &record, depth + 1});
                else lack(path, record);
                continue;
            }
            const Candidate& twin = held_entries[std::size_t(entry.pair)];
            const bool same_name = same_name_ && twin.kind != Kind::left_out && twin.name == entry.name;
            if (!same_name && twin.kind != Kind::folder) continue;
            const QString twin_path = path_text::join_image_path(held_path, twin.name.toString());
            if (same_name) same_name_(twin_path);
            if (record.kind == Kind::folder && twin.kind == Kind::folder)
                compare_folders(twin_path, held_.child(held, twin), &record, depth + 1);
            else if (record.kind == Kind::file && twin.kind == Kind::folder)  // the empty record of a moved folder
                moved_from_.all.push_back({held_.child(held, twin), twin_path, name_by_rules(twin.name)});
        }
    }

    void lack(const QString& path, const ComparedEntry& record)
    {
        lacked_.append({path, &wanted_.tree(), &record, 1 + (record.kind == Kind::folder ? entries_below(record) : 0)});
    }

    qint64 entries_below(const ComparedEntry& folder) const { return tree_comparison::entries_below(wanted_.tree(), folder); }

    // A folder of names made by rules that the held side has elsewhere,
    // moved there for depth: the one whose empty record it left in its place
    // bears its name (or, where several do, the one of the same data below
    // it), else the one of its name and of the same data below it. It is
    // compared there. A folder that holds nothing but such folders (the one
    // they were moved into) is no entry of its own.
    bool found_moved(const MaybeMoved& moved)
    {
        const ComparedEntry& folder = *moved.folder;
        if (moved.depth > isolib::kMaxFolderDepth) return false;
        const QStringView name = wanted_.tree().name(folder);
        Place* place = choose_place(moved_from_, name, folder, false);
        if (!place) place = choose_place(every_place(), name, folder, true);
        if (place) {
            place->taken = true;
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

    // Of `places` not taken, the one whose name agrees with `name` by the
    // rules; where several do, or `by_data`, the one of the same data below
    // as `folder`.
    Place* choose_place(Places& places, QStringView name, const ComparedEntry& folder, bool by_data)
    {
        constexpr std::size_t kLookedAtMost = 64;
        if (places.by_name.size() != places.all.size()) {
            places.by_name.resize(places.all.size());
            std::iota(places.by_name.begin(), places.by_name.end(), std::size_t(0));
            std::sort(places.by_name.begin(), places.by_name.end(),
                      [&](std::size_t a, std::size_t b) { return places.all[a].name < places.all[b].name; });
        }
        const QString ruled = name_by_rules(name);
        const QStringView first = QStringView(ruled).left(1);
        auto at = std::lower_bound(places.by_name.begin(), places.by_name.end(), first, [&](std::size_t p, QStringView start) {
            return QStringView(places.all[p].name) < start;
        });
        std::vector<Place*> named;
        for (std::size_t looked = 0; at != places.by_name.end() && places.all[*at].name.startsWith(first) &&
                                     looked < kLookedAtMost;
             ++at, ++looked) {
            Place& place = places.all[*at];
            if (!place.taken && names_by_rules_agree(place.name, ruled)) named.push_back(&place);
        }
        if (named.size() == 1 && !by_data) return named.front();
        if (named.empty()) return nullptr;
        const quint64 below = data_below(wanted_, &folder);
        Place* found = nullptr;
        for (Place* place : named) {
            if (place->below == 0) place->below = data_below(held_, place->folder);
            if (below == 0 || place->below != below) continue;
            if (found) return nullptr;
            found = place;
        }
        return found;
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
                all_places_->all.push_back({child, child_path, name_by_rules(entry.name)});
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
};

// A comparison of the tree shown with a tree read folder by folder: each
// folder is read, compared and let go before the folders in it are; what the
// tree shown lacks is kept, with everything below it.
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
            const TreeSide wanted(read_);
            Candidates wanted_entries = wanted.candidates(&folder, false);
            Candidates held_entries = held_.candidates(held, true);
            pair_surely(wanted_entries, held_entries, false);
            read_contents(wanted_entries, held_entries, wanted_path);
            pair_the_rest(wanted_entries, held_entries, false);
            for (const Candidate& entry : wanted_entries) {
                if (entry.pair < 0) {
                    lack(held_path, wanted_path, *wanted.child(&folder, entry));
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

    // Where folders are left on both sides that no name pairs, those of the
    // wanted side are read to pair them by the data of their files.
    void read_contents(Candidates& wanted, const Candidates& held, const QString& wanted_path)
    {
        const auto open_folder = [](const Candidate& c) { return c.pair < 0 && c.kind == Kind::folder; };
        if (std::none_of(held.begin(), held.end(), open_folder)) return;
        for (Candidate& entry : wanted) {
            if (!open_folder(entry)) continue;
            const ComparedEntry folder =
                reader_.read_folder(path_text::join_image_path(wanted_path, entry.name.toString()), read_);
            entry.contents += contents_of(read_, folder);
        }
    }

    // Keeps `record` of the folder at `wanted_path`, and all below it.
    void lack(const QString& held_path, const QString& wanted_path, const ComparedEntry& record)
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
                        1 + (entry.kind == Kind::folder ? entries_below(found_in_, entry) : 0)});
    }

    const ListingSide& held_;
    FolderReader& reader_;
    ComparedTree& found_in_;
    const std::function<void(const QString&)>& same_name_;
    ComparedTree read_;  // the folders being compared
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
