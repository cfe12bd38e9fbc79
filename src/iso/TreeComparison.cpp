#include "iso/TreeComparison.h"

#include <QHash>
#include <QPair>
#include <QSet>
#include <QStringView>

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "iso/PathText.h"

namespace tree_comparison {

void ComparedTree::name_entry(ComparedEntry& entry, QStringView name)
{
    entry.name_at = names.size();
    entry.name_size = quint32(name.size());
    names.append(name);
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
        entry->has_mtime = record.mtime.has_value();
        entry->mtime = record.mtime.value_or(0);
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

qint64 entries_below(const ComparedTree& tree, const ComparedEntry& folder)
{
    qint64 count = folder.count;
    for (const ComparedEntry& child : tree.listed_in(folder))
        if (child.kind == Kind::folder) count += entries_below(tree, child);
    return count;
}

// What a folder holds, in one number: the sizes of its files and the number
// of entries of its folders, in any order. Folders named by other rules are
// told apart by it.
quint64 contents_key(const ComparedTree& tree, const ComparedEntry& folder)
{
    std::vector<quint64> held;
    held.reserve(folder.count);
    for (const ComparedEntry& child : tree.listed_in(folder))
        held.push_back(child.kind == Kind::folder ? quint64(child.count) << 1 | 1 : child.size << 1);
    std::sort(held.begin(), held.end());
    quint64 key = 14695981039346656037ULL;  // FNV-1a over the sorted numbers
    for (const quint64 value : held) key = (key ^ value) * 1099511628211ULL;
    return key;
}

// One entry of a folder, as it is compared.
struct Candidate {
    const ComparedEntry* entry = nullptr;
    QStringView name;
    Kind kind = Kind::left_out;
    quint64 key = 0;  // a file's size; a folder's contents_key
    std::optional<qint64> mtime;  // a file's
    bool substitute = false;
    qsizetype pair = -1;  // its twin on the other side
};

using Candidates = std::vector<Candidate>;

Candidate candidate_of(const ComparedTree& tree, const ComparedEntry& entry, bool with_substitute)
{
    Candidate candidate;
    candidate.entry = &entry;
    candidate.name = tree.name(entry);
    candidate.kind = entry.kind;
    if (entry.kind == Kind::folder) candidate.key = contents_key(tree, entry);
    if (entry.kind == Kind::file) candidate.key = entry.size;
    if (entry.has_mtime) candidate.mtime = entry.mtime;
    candidate.substitute = with_substitute && entry.substitute;
    return candidate;
}

// The entries of one folder, those the listing left out included when
// `with_left_out`.
Candidates candidates(const ComparedTree& tree, const ComparedEntry& folder, bool with_left_out)
{
    Candidates result;
    result.reserve(folder.count + (with_left_out ? folder.left_out : 0));
    for (const ComparedEntry& entry : tree.listed_in(folder)) result.push_back(candidate_of(tree, entry, true));
    if (with_left_out)
        for (const ComparedEntry& entry : tree.left_out_of(folder)) result.push_back(candidate_of(tree, entry, true));
    return result;
}

void pair_up(Candidates& wanted, qsizetype w, Candidates& held, qsizetype h)
{
    wanted[std::size_t(w)].pair = h;
    held[std::size_t(h)].pair = w;
}

// An entry left out of the listing is held under its name whatever it is.
bool kinds_match(const Candidate& wanted, const Candidate& held)
{
    return held.kind == Kind::left_out || held.kind == wanted.kind;
}

// The same kind and, for a file, the same size.
bool alike(const Candidate& wanted, const Candidate& held)
{
    return wanted.kind == held.kind && (wanted.kind == Kind::folder || wanted.key == held.key);
}

// True when `shorter` is `fuller` cut short as writers cut names too long for
// a tree: its beginning, or its beginning and the same extension, perhaps
// with a number between them to tell it from a sibling cut alike ("_1", "0").
bool cut_short_form(QStringView shorter, QStringView fuller)
{
    if (shorter.isEmpty() || fuller.size() <= shorter.size()) return false;
    if (fuller.startsWith(shorter)) return true;
    const qsizetype dot = shorter.lastIndexOf(u'.');
    const QStringView ending = dot > 0 ? shorter.mid(dot) : QStringView();
    if (!fuller.endsWith(ending)) return false;
    QStringView stem = shorter.left(shorter.size() - ending.size());
    const auto begins_fuller = [&](QStringView s) {
        return !s.isEmpty() && fuller.size() >= s.size() + ending.size() && fuller.startsWith(s);
    };
    if (begins_fuller(stem)) return true;
    const qsizetype number_length = stem.size();
    while (!stem.isEmpty() && stem.back() >= u'0' && stem.back() <= u'9') stem.chop(1);
    if (stem.size() == number_length) return false;
    if (begins_fuller(stem)) return true;
    return stem.endsWith(u'_') && begins_fuller(stem.chopped(1));
}

// Entries whose keys are the same and unique on either side, where
// `may_pair` lets them be paired.
template <class Key, class KeyOf, class MayPair>
void pair_by_unique_key(Candidates& wanted, Candidates& held, KeyOf key_of, MayPair may_pair)
{
    constexpr qsizetype kSeveral = -2;
    QHash<Key, qsizetype> held_at;
    for (std::size_t h = 0; h < held.size(); ++h) {
        if (held[h].pair >= 0) continue;
        const Key key = key_of(held[h]);
        if (const auto at = held_at.find(key); at != held_at.end()) *at = kSeveral;
        else held_at.insert(key, qsizetype(h));
    }
    for (std::size_t w = 0; w < wanted.size(); ++w) {
        if (wanted[w].pair >= 0) continue;
        const auto at = held_at.constFind(key_of(wanted[w]));
        if (at == held_at.cend() || *at == kSeveral) continue;
        const Candidate& twin = held[std::size_t(*at)];
        if (twin.pair < 0 && may_pair(wanted[w], twin)) pair_up(wanted, qsizetype(w), held, *at);
    }
}

// Names cut short on one side: each with the entry alike whose whole or
// cut-short name it is, where there is one (or, `first_of_several`, with the
// first of several: files of one size whose names are cut alike are as good
// as one another). Looked for among the names with its first character, as
// far as a few dozen of them.
void pair_cut_short_names(Candidates& wanted, Candidates& held, bool first_of_several)
{
    constexpr int kLookedAtMost = 64;
    std::vector<qsizetype> by_name;
    for (std::size_t h = 0; h < held.size(); ++h)
        if (held[h].pair < 0 && held[h].kind != Kind::left_out) by_name.push_back(qsizetype(h));
    if (by_name.empty()) return;
    std::sort(by_name.begin(), by_name.end(),
              [&](qsizetype a, qsizetype b) { return held[std::size_t(a)].name < held[std::size_t(b)].name; });
    for (std::size_t w = 0; w < wanted.size(); ++w) {
        const Candidate& entry = wanted[w];
        if (entry.pair >= 0 || entry.name.isEmpty()) continue;
        const QStringView first = QStringView(entry.name).left(1);
        auto at = std::lower_bound(by_name.begin(), by_name.end(), first, [&](qsizetype h, QStringView name) {
            return held[std::size_t(h)].name < name;
        });
        qsizetype twin = -1;
        bool several = false;
        for (int looked = 0; at != by_name.end() && held[std::size_t(*at)].name.startsWith(first) &&
                             looked < kLookedAtMost && !several;
             ++at, ++looked) {
            const Candidate& other = held[std::size_t(*at)];
            if (other.pair >= 0 || !alike(entry, other)) continue;
            if (!cut_short_form(other.name, entry.name) && !cut_short_form(entry.name, other.name)) continue;
            several = twin >= 0;
            if (!several) twin = *at;
        }
        if (twin >= 0 && (!several || first_of_several)) pair_up(wanted, qsizetype(w), held, twin);
    }
}

// Entries of the same kind and key, in listing order, of those that
// `wanted_part` and `held_part` let be paired without a name in common.
template <class WantedPart, class HeldPart>
void pair_by_kind_and_key(Candidates& wanted, Candidates& held, WantedPart wanted_part, HeldPart held_part)
{
    struct Group {
        std::vector<qsizetype> held;
        std::size_t next = 0;
    };
    QHash<QPair<int, quint64>, Group> groups;
    for (std::size_t h = 0; h < held.size(); ++h)
        if (held[h].pair < 0 && held[h].kind != Kind::left_out && held_part(held[h]))
            groups[{int(held[h].kind), held[h].key}].held.push_back(qsizetype(h));
    for (std::size_t w = 0; w < wanted.size(); ++w) {
        const Candidate& entry = wanted[w];
        if (entry.pair >= 0 || !wanted_part(entry)) continue;
        const auto group = groups.find({int(entry.kind), entry.key});
        if (group == groups.end() || group->next == group->held.size()) continue;
        pair_up(wanted, qsizetype(w), held, group->held[group->next++]);
    }
}

// Of each kind, the one entry left on either side, where they are alike and
// were modified at one time.
void pair_lone_entries(Candidates& wanted, Candidates& held)
{
    for (const Kind kind : {Kind::file, Kind::folder}) {
        const auto lone = [kind](const Candidates& side) {
            qsizetype found = -1;
            for (std::size_t i = 0; i < side.size(); ++i) {
                if (side[i].pair >= 0 || side[i].kind != kind) continue;
                if (found >= 0) return qsizetype(-1);
                found = qsizetype(i);
            }
            return found;
        };
        const qsizetype w = lone(wanted);
        const qsizetype h = lone(held);
        if (w < 0 || h < 0) continue;
        const Candidate& entry = wanted[std::size_t(w)];
        const Candidate& other = held[std::size_t(h)];
        if (alike(entry, other) && entry.mtime == other.mtime) pair_up(wanted, w, held, h);
    }
}

// Pairs the entries of one folder in two trees that are the same entry:
// those of one name and alike first, then those whose names are cut short
// of each other, then those of one name whatever they are (a file stored
// compressed may show another size in another tree, and a tree without
// links records a link as a file). Names made by rules are compared in any
// case, and what is left by kind and key; else a substitute is paired by
// kind and key, and what is left alone on either side by what it is.
void pair_entries(Candidates& wanted, Candidates& held, bool names_made_by_rules,
                  const std::function<void(const Candidate& held)>& same_name)
{
    const auto by_name = [](const Candidate& c) { return c.name; };
    const auto any = [](const Candidate&) { return true; };
    const auto is_substitute = [](const Candidate& c) { return c.substitute; };
    pair_by_unique_key<QStringView>(wanted, held, by_name, alike);
    pair_cut_short_names(wanted, held, false);
    pair_cut_short_names(wanted, held, true);
    pair_by_unique_key<QStringView>(wanted, held, by_name, kinds_match);
    if (names_made_by_rules) {
        pair_by_unique_key<QString>(wanted, held, [](const Candidate& c) { return c.name.toString().toCaseFolded(); },
                                    alike);
        pair_by_kind_and_key(wanted, held, any, any);
    } else {
        pair_by_kind_and_key(wanted, held, is_substitute, any);
        pair_by_kind_and_key(wanted, held, any, is_substitute);
        pair_lone_entries(wanted, held);
    }
    if (!same_name) return;
    for (const Candidate& entry : wanted) {
        const Candidate* twin = entry.pair >= 0 ? &held[std::size_t(entry.pair)] : nullptr;
        if (twin && twin->kind != Kind::left_out && twin->name == entry.name) same_name(*twin);
    }
}

struct Comparison {
    const ComparedTree& held;
    const ComparedTree& wanted;
    bool names_made_by_rules = false;
    const std::function<void(const QString&)>& same_name;
    QList<LackedEntry> lacked;
};

void compare_folders(Comparison& comparison, const QString& held_path, const ComparedEntry& held,
                     const ComparedEntry& wanted)
{
    if (wanted.count == 0 || held.unreadable) return;
    Candidates wanted_entries = candidates(comparison.wanted, wanted, false);
    Candidates held_entries = candidates(comparison.held, held, true);
    std::function<void(const Candidate&)> same_name;
    if (comparison.same_name)
        same_name = [&](const Candidate& twin) {
            comparison.same_name(path_text::join_image_path(held_path, twin.name.toString()));
        };
    pair_entries(wanted_entries, held_entries, comparison.names_made_by_rules, same_name);
    for (const Candidate& entry : wanted_entries) {
        const ComparedEntry& record = *entry.entry;
        if (entry.pair < 0) {
            comparison.lacked.append(
                {path_text::join_image_path(held_path, entry.name.toString()), &comparison.wanted, &record,
                 1 + (record.kind == Kind::folder ? entries_below(comparison.wanted, record) : 0)});
            continue;
        }
        const Candidate& twin = held_entries[std::size_t(entry.pair)];
        if (record.kind == Kind::folder && twin.kind == Kind::folder)
            compare_folders(comparison, path_text::join_image_path(held_path, twin.name.toString()), *twin.entry,
                            record);
    }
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
    Comparison comparison{held, wanted, held.tree == isolib::Tree::iso || wanted.tree == isolib::Tree::iso,
                          same_name, {}};
    compare_folders(comparison, QStringLiteral("/"), held.root, wanted.root);
    return comparison.lacked;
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
        for (const qsizetype i : *folder) wanted.push_back(candidate_of(*later[i].tree, *later[i].entry, false));
        for (const qsizetype i : held_at) held.push_back(candidate_of(*earlier[i].tree, *earlier[i].entry, false));
        pair_entries(wanted, held, names_made_by_rules, {});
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
