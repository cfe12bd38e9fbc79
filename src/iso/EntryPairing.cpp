#include "iso/EntryPairing.h"

#include <QHash>
#include <QPair>

#include <algorithm>
#include <optional>

namespace tree_comparison {
namespace {

using Kind = ComparedEntry::Kind;

void pair_up(Candidates& wanted, qsizetype w, Candidates& held, qsizetype h)
{
    wanted[std::size_t(w)].pair = h;
    held[std::size_t(h)].pair = w;
}

bool unpaired_on_both_sides(const Candidates& wanted, const Candidates& held)
{
    const auto open = [](const Candidate& c) { return c.pair < 0; };
    return std::any_of(wanted.begin(), wanted.end(), open) && std::any_of(held.begin(), held.end(), open);
}

// The same kind and, for a file, the same size; an entry left out of the
// listing is held under its name whatever it is.
bool alike(const Candidate& wanted, const Candidate& held)
{
    if (held.kind == Kind::left_out) return true;
    return wanted.kind == held.kind && (wanted.kind == Kind::folder || wanted.size == held.size);
}

// True when `shorter` is `fuller` cut short as writers cut names too long for
// a tree: its beginning, or its beginning and the same extension, perhaps
// with a number between them to tell it from a sibling cut alike ("_1", "0").
// The number may take the place of the last characters, so that the name
// cut is as long as the whole one ("EMPTYDI1" of "EMPTYDIR"); a name that
// goes on with a number there is a sibling numbered alike ("FILE1" is not
// "FILE2" cut short).
bool cut_short_form(QStringView shorter, QStringView fuller)
{
    if (shorter.isEmpty() || fuller.size() < shorter.size() || fuller == shorter) return false;
    const bool longer = fuller.size() > shorter.size();
    if (longer && fuller.startsWith(shorter)) return true;
    const qsizetype dot = shorter.lastIndexOf(u'.');
    const QStringView ending = dot > 0 ? shorter.mid(dot) : QStringView();
    if (!fuller.endsWith(ending)) return false;
    QStringView stem = shorter.left(shorter.size() - ending.size());
    const auto begins_fuller = [&](QStringView s) {
        return !s.isEmpty() && fuller.size() >= s.size() + ending.size() && fuller.startsWith(s);
    };
    if (longer && begins_fuller(stem)) return true;
    const qsizetype number_length = stem.size();
    while (!stem.isEmpty() && stem.back() >= u'0' && stem.back() <= u'9') stem.chop(1);
    if (stem.size() == number_length) return false;
    const auto cut_for_the_number = [&](QStringView s) {
        return begins_fuller(s) && (longer || !fuller[s.size()].isDigit());
    };
    if (cut_for_the_number(stem)) return true;
    return stem.endsWith(u'_') && cut_for_the_number(stem.chopped(1));
}

// Keys by which entries are paired: the name as it is, and as the rules of
// ISO 9660 names make it.
std::optional<QStringView> own_name(const Candidate& c) { return c.name; }
std::optional<QString> name_made_by_rules(const Candidate& c) { return name_by_rules(c.name); }

// Entries whose keys are the same and unique on either side, where
// `may_pair` lets them be paired.
template <class Key, class KeyOf, class MayPair>
void pair_by_unique_key(Candidates& wanted, Candidates& held, KeyOf key_of, MayPair may_pair)
{
    if (!unpaired_on_both_sides(wanted, held)) return;
    constexpr qsizetype kSeveral = -2;
    QHash<Key, qsizetype> held_at;
    for (std::size_t h = 0; h < held.size(); ++h) {
        if (held[h].pair >= 0) continue;
        const std::optional<Key> key = key_of(held[h]);
        if (!key) continue;
        if (const auto at = held_at.find(*key); at != held_at.end()) *at = kSeveral;
        else held_at.insert(*key, qsizetype(h));
    }
    QHash<Key, qsizetype> wanted_count;
    for (const Candidate& entry : wanted)
        if (entry.pair < 0)
            if (const std::optional<Key> key = key_of(entry)) ++wanted_count[*key];
    for (std::size_t w = 0; w < wanted.size(); ++w) {
        if (wanted[w].pair >= 0) continue;
        const std::optional<Key> key = key_of(wanted[w]);
        if (!key || wanted_count.value(*key) != 1) continue;
        const auto at = held_at.constFind(*key);
        if (at == held_at.cend() || *at == kSeveral) continue;
        const Candidate& twin = held[std::size_t(*at)];
        if (twin.pair < 0 && may_pair(wanted[w], twin)) pair_up(wanted, qsizetype(w), held, *at);
    }
}

// Names cut short on one side (`form` of each name compared): each with the
// entry whose whole or cut-short name it is, where there is one that
// `may_pair` lets it be paired with (or, `first_of_several`, with the first
// of several: entries alike whose names are cut alike are as good as one
// another). Looked for among the names with its first character, as far as
// a few dozen of them.
template <class Form, class MayPair>
void pair_cut_short_names(Candidates& wanted, Candidates& held, Form form, MayPair may_pair, bool first_of_several)
{
    if (!unpaired_on_both_sides(wanted, held)) return;
    constexpr int kLookedAtMost = 64;
    struct Named {
        QString name;
        qsizetype at;
    };
    std::vector<Named> by_name;
    for (std::size_t h = 0; h < held.size(); ++h)
        if (held[h].pair < 0) by_name.push_back({form(held[h].name), qsizetype(h)});
    std::sort(by_name.begin(), by_name.end(), [](const Named& a, const Named& b) { return a.name < b.name; });
    for (std::size_t w = 0; w < wanted.size(); ++w) {
        const Candidate& entry = wanted[w];
        if (entry.pair >= 0 || entry.name.isEmpty()) continue;
        const QString name = form(entry.name);
        const QStringView first = QStringView(name).left(1);
        auto at = std::lower_bound(by_name.begin(), by_name.end(), first,
                                   [](const Named& n, QStringView start) { return QStringView(n.name) < start; });
        qsizetype twin = -1;
        bool several = false;
        for (int looked = 0; at != by_name.end() && at->name.startsWith(first) && looked < kLookedAtMost && !several;
             ++at, ++looked) {
            const Candidate& other = held[std::size_t(at->at)];
            if (other.pair >= 0 || !may_pair(entry, other)) continue;
            if (!cut_short_form(at->name, name) && !cut_short_form(name, at->name)) continue;
            several = twin >= 0;
            if (!several) twin = at->at;
        }
        if (twin >= 0 && (!several || first_of_several)) pair_up(wanted, qsizetype(w), held, twin);
    }
}

// Entries that `may_pair` lets be paired, by their names: the same name,
// the same form as written where a tree cannot hold a character, a
// cut-short form of it, and, for names made by rules, the same name in any
// case and the same name as the rules make it.
template <class MayPair>
void pair_by_names(Candidates& wanted, Candidates& held, bool names_made_by_rules, MayPair may_pair)
{
    const auto as_written = [](const Candidate& c) { return std::optional<QString>(written_form(c.name)); };
    pair_by_unique_key<QStringView>(wanted, held, own_name, may_pair);
    pair_by_unique_key<QString>(wanted, held, as_written, may_pair);
    pair_cut_short_names(wanted, held, written_form, may_pair, false);
    if (names_made_by_rules) {
        const auto as_folded = [](const Candidate& c) { return std::optional<QString>(c.name.toString().toCaseFolded()); };
        pair_by_unique_key<QString>(wanted, held, as_folded, may_pair);
        pair_by_unique_key<QString>(wanted, held, name_made_by_rules, may_pair);
        pair_cut_short_names(wanted, held, name_by_rules, may_pair, false);
        pair_cut_short_names(wanted, held, name_by_rules, may_pair, true);
    }
    pair_cut_short_names(wanted, held, written_form, may_pair, true);
}

// Pairs, among entries `wanted` and `held` at `w_at` and `h_at`, those of one
// data: by their names first (links to one file differ in nothing else),
// then in their order. One entry on each side of one place and length is
// paired by the caller.
void pair_within(Candidates& wanted, const std::vector<qsizetype>& w_at, Candidates& held,
                 const std::vector<qsizetype>& h_at, bool names_made_by_rules, bool in_order)
{
    Candidates some_wanted, some_held;
    for (const qsizetype at : w_at) some_wanted.push_back(wanted[std::size_t(at)]);
    for (const qsizetype at : h_at) some_held.push_back(held[std::size_t(at)]);
    pair_by_names(some_wanted, some_held, names_made_by_rules, [](const Candidate&, const Candidate&) { return true; });
    std::size_t next_held = 0;
    for (std::size_t w = 0; w < some_wanted.size(); ++w) {
        if (some_wanted[w].pair < 0 && in_order) {
            while (next_held < some_held.size() && some_held[next_held].pair >= 0) ++next_held;
            if (next_held == some_held.size()) continue;
            pair_up(some_wanted, qsizetype(w), some_held, qsizetype(next_held));
        }
        if (some_wanted[w].pair >= 0)
            pair_up(wanted, w_at[w], held, h_at[std::size_t(some_wanted[w].pair)]);
    }
}

// Files that record the same data: those of one place and length, and those
// of one place whose lengths differ (a file stored compressed shows the
// length of its content in one tree and what is stored in another) where
// their names agree.
void pair_by_data(Candidates& wanted, Candidates& held, bool names_made_by_rules)
{
    struct Keyed {
        quint64 data_at;
        quint64 size;
        qsizetype at;
    };
    for (const bool same_size : {true, false}) {
        const auto before = [same_size](const Keyed& a, const Keyed& b) {
            return a.data_at < b.data_at || (same_size && a.data_at == b.data_at && a.size < b.size);
        };
        // In listing order, which writers mostly give their data too.
        const auto keyed = [&](const Candidates& side) {
            std::vector<Keyed> found;
            for (std::size_t i = 0; i < side.size(); ++i)
                if (side[i].pair < 0 && side[i].has_data()) found.push_back({side[i].data_at, side[i].size, qsizetype(i)});
            if (!std::is_sorted(found.begin(), found.end(), before)) std::stable_sort(found.begin(), found.end(), before);
            return found;
        };
        const std::vector<Keyed> w_keyed = keyed(wanted);
        if (w_keyed.empty()) return;
        const std::vector<Keyed> h_keyed = keyed(held);
        std::size_t w = 0, h = 0;
        while (w < w_keyed.size() && h < h_keyed.size()) {
            if (before(w_keyed[w], h_keyed[h])) {
                ++w;
                continue;
            }
            if (before(h_keyed[h], w_keyed[w])) {
                ++h;
                continue;
            }
            std::size_t w_end = w + 1, h_end = h + 1;
            while (w_end < w_keyed.size() && !before(w_keyed[w], w_keyed[w_end])) ++w_end;
            while (h_end < h_keyed.size() && !before(h_keyed[h], h_keyed[h_end])) ++h_end;
            if (same_size && w_end - w == 1 && h_end - h == 1) {
                pair_up(wanted, w_keyed[w].at, held, h_keyed[h].at);
            } else {
                std::vector<qsizetype> w_at, h_at;
                for (std::size_t k = w; k < w_end; ++k) w_at.push_back(w_keyed[k].at);
                for (std::size_t k = h; k < h_end; ++k) h_at.push_back(h_keyed[k].at);
                pair_within(wanted, w_at, held, h_at, names_made_by_rules, same_size);
            }
            w = w_end;
            h = h_end;
        }
    }
}

// Where a folder was moved elsewhere for depth, the ISO 9660 names keep an
// empty record in its place (Rock Ridge shows the folder there): such a
// record is the folder of the other tree its name is made from, where it is
// the only one.
void pair_placeholders(Candidates& wanted, Candidates& held)
{
    const auto placeholder = [](const Candidate& w, const Candidate& h) {
        return w.kind == Kind::file && w.size == 0 && !w.has_data() && h.kind == Kind::folder;
    };
    pair_by_unique_key<QString>(wanted, held, name_made_by_rules, placeholder);
    pair_cut_short_names(wanted, held, name_by_rules, placeholder, false);
}

// A substitute stands for a name no other tree gives alike: entries of
// which `wanted_part` and `held_part` let one be a substitute are paired by
// what they are, in listing order (files of other data never).
template <class WantedPart, class HeldPart>
void pair_substitutes(Candidates& wanted, Candidates& held, WantedPart wanted_part, HeldPart held_part)
{
    const auto is_substitute = [](const Candidate& c) { return c.pair < 0 && c.substitute; };
    if (std::none_of(wanted.begin(), wanted.end(), is_substitute) && std::none_of(held.begin(), held.end(), is_substitute))
        return;
    struct Group {
        std::vector<qsizetype> held;
        std::size_t next = 0;
    };
    const auto key_of = [](const Candidate& c) {
        return QPair<int, quint64>(int(c.kind), c.kind == Kind::folder ? c.contents : c.size);
    };
    QHash<QPair<int, quint64>, Group> groups;
    for (std::size_t h = 0; h < held.size(); ++h)
        if (held[h].pair < 0 && held[h].kind != Kind::left_out && !held[h].has_data() && held_part(held[h]))
            groups[key_of(held[h])].held.push_back(qsizetype(h));
    for (std::size_t w = 0; w < wanted.size(); ++w) {
        const Candidate& entry = wanted[w];
        if (entry.pair >= 0 || entry.has_data() || !wanted_part(entry)) continue;
        const auto group = groups.find(key_of(entry));
        if (group == groups.end()) continue;
        while (group->next < group->held.size() && held[std::size_t(group->held[group->next])].pair >= 0) ++group->next;
        if (group->next == group->held.size()) continue;
        pair_up(wanted, qsizetype(w), held, group->held[group->next++]);
    }
}

// Files of other data are other files.
bool other_data(const Candidate& wanted, const Candidate& held) { return wanted.has_data() && held.has_data(); }

}  // namespace

quint64 data_mark(quint64 data_at, quint64 size)
{
    quint64 x = data_at * 0x9E3779B97F4A7C15ULL ^ (size + 0x632BE59BD9B4E019ULL);
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ULL;
    x ^= x >> 29;
    return x | 1;  // never 0, which tells none
}

QString written_form(QStringView name)
{
    const auto cannot_be_held = [](char16_t c) {
        return c < 0x20 || c == 0x7F || c == u'*' || c == u'/' || c == u':' || c == u';' || c == u'?' || c == u'\\';
    };
    QString form;
    form.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < name.size() && QChar::isLowSurrogate(name[i + 1].unicode())) {
            form += u'_';  // one character, in two units
            ++i;
        } else {
            form += cannot_be_held(c) ? QChar(u'_') : QChar(c);
        }
    }
    return form;
}

QString name_by_rules(QStringView name)
{
    // A run of characters made "_" is one, as writers give one or one per byte.
    const qsizetype last_dot = name.lastIndexOf(u'.');
    QString form;
    form.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        QChar made = u'_';
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
            made = QChar(c).toUpper();
        else if (c == u'.' && i == last_dot)
            made = u'.';
        if (made == u'_' && form.endsWith(u'_')) continue;
        form += made;
    }
    return form;
}

bool names_by_rules_agree(QStringView a, QStringView b)
{
    return a == b || cut_short_form(a, b) || cut_short_form(b, a);
}

void pair_surely(Candidates& wanted, Candidates& held, bool names_made_by_rules)
{
    pair_by_data(wanted, held, names_made_by_rules);
    if (!unpaired_on_both_sides(wanted, held)) return;
    pair_by_unique_key<QStringView>(wanted, held, own_name, [](const Candidate& w, const Candidate& h) {
        return !other_data(w, h) && (h.kind == Kind::left_out || h.kind == w.kind);
    });
}

void pair_the_rest(Candidates& wanted, Candidates& held, bool names_made_by_rules)
{
    if (!unpaired_on_both_sides(wanted, held)) return;
    pair_by_unique_key<quint64>(
        wanted, held,
        [](const Candidate& c) { return c.kind == Kind::folder && c.contents ? std::optional(c.contents) : std::nullopt; },
        alike);
    pair_by_names(wanted, held, names_made_by_rules,
                  [](const Candidate& w, const Candidate& h) { return !other_data(w, h) && alike(w, h); });
    if (names_made_by_rules) pair_placeholders(wanted, held);
    pair_substitutes(wanted, held, [](const Candidate& c) { return c.substitute; }, [](const Candidate&) { return true; });
    pair_substitutes(wanted, held, [](const Candidate&) { return true; }, [](const Candidate& c) { return c.substitute; });
}

void pair_entries(Candidates& wanted, Candidates& held, bool names_made_by_rules)
{
    pair_surely(wanted, held, names_made_by_rules);
    pair_the_rest(wanted, held, names_made_by_rules);
}

}  // namespace tree_comparison
