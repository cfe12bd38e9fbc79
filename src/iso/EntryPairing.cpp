#include "iso/EntryPairing.h"

#include "iso/NameForms.h"

#include <algorithm>
#include <array>
#include <deque>
#include <optional>
#include <unordered_map>

namespace tree_comparison {
namespace {

using Kind = ComparedEntry::Kind;

quint64 mixed(quint64 x)
{
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ULL;
    x ^= x >> 29;
    x *= 0x94D049BB133111EBULL;
    return x ^ (x >> 32);
}

bool is_open(const Candidate& c) { return c.pair < 0; }

void pair_up(Candidates& one, qsizetype i, Candidates& other, qsizetype j)
{
    one[std::size_t(i)].pair = j;
    other[std::size_t(j)].pair = i;
}

// ---------------------------------------------------------------- classes --

// What an entry may be paired with beside its name: entries of its kind
// (files of its size, where sizes must agree), never two of other data.
struct Class {
    Kind kind = Kind::file;
    bool data = false;  // a file whose data is known
    quint64 size = 0;
    bool operator==(const Class&) const = default;
};

struct ClassHash {
    std::size_t operator()(const Class& c) const noexcept
    {
        return std::size_t(mixed(c.size * 8 + quint64(c.kind) * 2 + quint64(c.data)));
    }
};

// How the entries of a round are told apart beside their names.
enum class Match {
    one_data,     // files of one data: any
    by_kind,      // entries of a kind, files of any size
    alike,        // entries of a kind, files of one size
    shaped,       // folders, those with no data below them of one shape
    placeholder,  // an empty file of the wanted side and a folder of the held side
};

// The class an entry is found under.
std::optional<Class> class_of(const Candidate& c, bool held_side, Match match)
{
    switch (match) {
    case Match::one_data: return Class{};
    case Match::placeholder:
        if (held_side ? c.kind == Kind::folder : (c.kind == Kind::file && c.size == 0 && !c.has_data()))
            return Class{Kind::folder};
        return std::nullopt;
    case Match::shaped:
        if (c.kind != Kind::folder) return std::nullopt;
        return Class{Kind::folder, c.below.data != 0, c.below.data == 0 ? c.below.shape : 0};
    case Match::by_kind:
    case Match::alike:
        if (c.kind == Kind::left_out) return held_side ? std::optional(Class{Kind::left_out}) : std::nullopt;
        if (c.kind == Kind::folder) return Class{Kind::folder};
        return Class{Kind::file, c.has_data(), match == Match::alike ? c.size : 0};
    }
    return std::nullopt;
}

// The classes an entry looks for its twin in, in that order.
struct Lookups {
    std::array<Class, 3> classes;
    std::size_t count = 0;
    void add(const Class& c) { classes[count++] = c; }
    const Class* begin() const { return classes.data(); }
    const Class* end() const { return classes.data() + count; }
};

Lookups lookups_of(const Candidate& c, bool held_side, Match match)
{
    Lookups lookups;
    switch (match) {
    case Match::one_data:
    case Match::shaped:
    case Match::placeholder:
        if (const std::optional<Class> own = class_of(c, held_side, match)) lookups.add(*own);
        break;
    case Match::by_kind:
    case Match::alike:
        if (c.kind == Kind::left_out) break;
        if (c.kind == Kind::folder) {
            lookups.add({Kind::folder});
        } else {
            const quint64 size = match == Match::alike ? c.size : 0;
            lookups.add({Kind::file, false, size});
            if (!c.has_data()) lookups.add({Kind::file, true, size});
        }
        // What a tree leaves out of its listing is held under its name.
        if (!held_side) lookups.add({Kind::left_out});
        break;
    }
    return lookups;
}

// ------------------------------------------------------------ the pairing --

using Positions = std::vector<qsizetype>;

// A form of names (see NameForms.h).
using FormOf = QString (*)(QStringView);

class Pairing {
public:
    Pairing(Candidates& wanted, Candidates& held, bool by_rules) : wanted_(wanted), held_(held), by_rules_(by_rules) {}

    void run(const DescribeFolder& describe_wanted)
    {
        by_data();
        Positions w = open_of(wanted_), h = open_of(held_);
        if (w.empty() || h.empty()) return;
        by_form(w, h, as_it_is, Match::by_kind);
        // Folders their names do not pair are known by what is below them.
        const auto open_folder = [](const Candidate& c) { return is_open(c) && c.kind == Kind::folder; };
        if (describe_wanted && std::any_of(held_.begin(), held_.end(), open_folder))
            for (Candidate& entry : wanted_)
                if (open_folder(entry) && !entry.described) describe_wanted(entry);
        folders_by_data_below();
        w = open_of(wanted_);
        h = open_of(held_);
        // Folders with no data below are told apart by their shape before
        // their names alone guide them.
        by_names(w, h, Match::shaped);
        by_names(w, h, Match::alike);
        if (by_rules_) {
            by_form(w, h, name_by_rules, Match::placeholder);
            by_cut_form(w, h, name_by_rules, Match::placeholder);
        }
        in_order();
    }

private:
    static Positions open_of(const Candidates& side)
    {
        Positions open;
        for (std::size_t i = 0; i < side.size(); ++i)
            if (is_open(side[i])) open.push_back(qsizetype(i));
        return open;
    }

    // Files that record one data: where it begins, and names that derive
    // from one another (a file stored compressed may show the length of its
    // content in one tree and what is stored in another; a substitute is
    // paired by what it is).
    void by_data()
    {
        struct Keyed {
            quint64 data_at;
            qsizetype at;
        };
        const auto before = [](const Keyed& a, const Keyed& b) { return a.data_at < b.data_at; };
        // In listing order, which writers mostly give their data too.
        const auto keyed = [&](const Candidates& side) {
            std::vector<Keyed> found;
            for (std::size_t i = 0; i < side.size(); ++i)
                if (side[i].has_data()) found.push_back({side[i].data_at, qsizetype(i)});
            if (!std::is_sorted(found.begin(), found.end(), before)) std::stable_sort(found.begin(), found.end(), before);
            return found;
        };
        const std::vector<Keyed> w_keyed = keyed(wanted_);
        if (w_keyed.empty()) return;
        const std::vector<Keyed> h_keyed = keyed(held_);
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
            while (w_end < w_keyed.size() && w_keyed[w_end].data_at == w_keyed[w].data_at) ++w_end;
            while (h_end < h_keyed.size() && h_keyed[h_end].data_at == h_keyed[h].data_at) ++h_end;
            Positions w_at, h_at;
            for (std::size_t k = w; k < w_end; ++k) w_at.push_back(w_keyed[k].at);
            for (std::size_t k = h; k < h_end; ++k) h_at.push_back(h_keyed[k].at);
            pair_one_data(w_at, h_at);
            w = w_end;
            h = h_end;
        }
    }

    bool one_data(const Candidate& w, const Candidate& h) const
    {
        return w.substitute || h.substitute || names_derive(w.name, h.name, by_rules_);
    }

    // Pairs entries of one data by their names.
    void pair_one_data(const Positions& w_at, const Positions& h_at)
    {
        if (w_at.size() == 1 && h_at.size() == 1) {
            if (one_data(wanted_[std::size_t(w_at.front())], held_[std::size_t(h_at.front())]))
                pair_up(wanted_, w_at.front(), held_, h_at.front());
            return;
        }
        by_form(w_at, h_at, as_it_is, Match::one_data);
        by_names(w_at, h_at, Match::one_data);
        // A substitute is paired by what it is.
        std::size_t next = 0;
        for (const qsizetype w : w_at) {
            if (!is_open(wanted_[std::size_t(w)])) continue;
            for (; next < h_at.size(); ++next) {
                const qsizetype h = h_at[next];
                if (is_open(held_[std::size_t(h)]) && one_data(wanted_[std::size_t(w)], held_[std::size_t(h)])) {
                    pair_up(wanted_, w, held_, h);
                    break;
                }
            }
        }
    }

    // By each form of the names in turn, from the closest to the loosest;
    // the whole name is looked at before.
    void by_names(const Positions& w_at, const Positions& h_at, Match match)
    {
        if (by_rules_) by_form(w_at, h_at, case_folded, match);
        by_form(w_at, h_at, written_form, match);
        by_form(w_at, h_at, page_form, match);
        if (by_rules_) by_form(w_at, h_at, name_by_rules, match);
        by_cut_form(w_at, h_at, written_form, match);
        if (by_rules_) by_cut_form(w_at, h_at, name_by_rules, match);
        by_form(w_at, h_at, loose_form, match);
    }

    // Entries whose names in the form `form` are one, each with the first
    // open one of its class. Where another form gives every name as it is,
    // the names have been looked at as they are already.
    void by_form(const Positions& w_at, const Positions& h_at, FormOf form, Match match)
    {
        struct Formed {
            Class cls;
            QStringView form;
            qsizetype at = -1;
        };
        const auto class_before = [](const Class& a, const Class& b) {
            if (a.kind != b.kind) return a.kind < b.kind;
            if (a.data != b.data) return a.data < b.data;
            return a.size < b.size;
        };
        // The forms that are not the names themselves (a name as it is is
        // looked at where it lies); they stay where they are made.
        std::deque<QString> made;
        bool other_forms = false;
        const auto formed = [&](const Candidates& side, const Positions& at, bool held_side) {
            std::vector<Formed> found;
            found.reserve(at.size());
            for (const qsizetype i : at) {
                const Candidate& entry = side[std::size_t(i)];
                const std::optional<Class> cls = is_open(entry) ? class_of(entry, held_side, match) : std::nullopt;
                if (!cls) continue;
                QStringView f = entry.name;
                if (form != as_it_is) {
                    QString made_form = form(entry.name);
                    if (made_form.isEmpty()) continue;
                    if (made_form != entry.name) {
                        other_forms = true;
                        f = made.emplace_back(std::move(made_form));
                    }
                }
                if (f.isEmpty()) continue;
                found.push_back({*cls, f, i});
            }
            return found;
        };
        std::vector<Formed> held = formed(held_, h_at, true);
        if (held.empty()) return;
        std::vector<Formed> wanted = formed(wanted_, w_at, false);
        if (wanted.empty() || (!other_forms && form != as_it_is)) return;

        // Both sides by form (mostly so already, as trees list their
        // entries), the held entries of one form by class; each run of one
        // form and class, and the wanted entries of one form, in the order
        // given. Entries of other forms never take one another's twins, so
        // the wanted are paired form by form, each with the first open
        // entry of the first class it looks in.
        const auto by_form = [](const Formed& a, const Formed& b) { return a.form.compare(b.form) < 0; };
        const auto by_form_and_class = [&](const Formed& a, const Formed& b) {
            const int order = a.form.compare(b.form);
            return order != 0 ? order < 0 : class_before(a.cls, b.cls);
        };
        if (!std::is_sorted(held.begin(), held.end(), by_form_and_class))
            std::stable_sort(held.begin(), held.end(), by_form_and_class);
        if (!std::is_sorted(wanted.begin(), wanted.end(), by_form)) std::stable_sort(wanted.begin(), wanted.end(), by_form);
        std::vector<std::size_t> next(held.size());  // for the first entry of each run: its next open one
        for (std::size_t k = 0; k < held.size(); ++k) next[k] = k;
        // The held entries of the form of the wanted one, as both go up.
        std::size_t form_begin = 0, form_end = 0;
        const Formed* form_of = nullptr;
        for (const Formed& w : wanted) {
            if (!form_of || form_of->form != w.form) {
                form_begin = form_end;
                while (form_begin < held.size() && held[form_begin].form.compare(w.form) < 0) ++form_begin;
                form_end = form_begin;
                while (form_end < held.size() && held[form_end].form == w.form) ++form_end;
                form_of = &w;
            }
            const auto first_of_form = held.begin() + std::ptrdiff_t(form_begin);
            const auto end_of_form = held.begin() + std::ptrdiff_t(form_end);
            for (const Class& cls : lookups_of(wanted_[std::size_t(w.at)], false, match)) {
                const auto [first, last] = std::equal_range(first_of_form, end_of_form, Formed{cls, w.form},
                                                            [&](const Formed& a, const Formed& b) {
                                                                return class_before(a.cls, b.cls);
                                                            });
                if (first == last) continue;
                std::size_t& run_next = next[std::size_t(first - held.begin())];
                const std::size_t end = std::size_t(last - held.begin());
                while (run_next < end && !is_open(held_[std::size_t(held[run_next].at)])) ++run_next;
                if (run_next == end) continue;
                pair_up(wanted_, w.at, held_, held[run_next++].at);
                break;
            }
        }
    }

    // Entries whose names in the form `form` are one cut short from the
    // other: those of the wanted side cut short first, then those of the
    // held side.
    void by_cut_form(const Positions& w_at, const Positions& h_at, FormOf form, Match match)
    {
        cut_short_on(wanted_, w_at, false, held_, h_at, form, match);
        cut_short_on(held_, h_at, true, wanted_, w_at, form, match);
    }

    static void cut_short_on(Candidates& shorter, const Positions& s_at, bool shorter_held, Candidates& fuller,
                             const Positions& f_at, FormOf form, Match match)
    {
        std::unordered_map<Class, FormsByBeginning, ClassHash> by_class;
        for (const qsizetype f : f_at) {
            const Candidate& entry = fuller[std::size_t(f)];
            const std::optional<Class> cls = is_open(entry) ? class_of(entry, !shorter_held, match) : std::nullopt;
            if (!cls) continue;
            QString name = form(entry.name);
            if (!name.isEmpty()) by_class[*cls].add(std::move(name), f);
        }
        if (by_class.empty()) return;
        const auto open = [&](qsizetype at) { return is_open(fuller[std::size_t(at)]); };
        for (const qsizetype s : s_at) {
            const Candidate& entry = shorter[std::size_t(s)];
            if (!is_open(entry)) continue;
            const QString name = form(entry.name);
            for (const Class& cls : lookups_of(entry, shorter_held, match)) {
                const auto found = by_class.find(cls);
                if (found == by_class.end()) continue;
                const qsizetype twin = found->second.fuller_than(name, open);
                if (twin < 0) continue;
                pair_up(shorter, s, fuller, twin);
                break;
            }
        }
    }

    // Folders of the same data below them, where their names derive from
    // one another (where folders were moved for depth, the one they were
    // moved into holds data of other folders), as files of one data are.
    void folders_by_data_below()
    {
        const auto with_data_below = [](const Candidate& c) {
            return is_open(c) && c.kind == Kind::folder && c.below.data != 0;
        };
        std::unordered_map<quint64, std::pair<Positions, Positions>> by_data;  // the wanted and the held
        for (std::size_t h = 0; h < held_.size(); ++h)
            if (with_data_below(held_[h])) by_data[held_[h].below.data].second.push_back(qsizetype(h));
        if (by_data.empty()) return;
        for (std::size_t w = 0; w < wanted_.size(); ++w)
            if (with_data_below(wanted_[w]))
                if (const auto found = by_data.find(wanted_[w].below.data); found != by_data.end())
                    found->second.first.push_back(qsizetype(w));
        for (const auto& [data, folders] : by_data)
            if (!folders.first.empty()) pair_one_data(folders.first, folders.second);
    }

    // What names did not pair among entries with no data: files of one
    // size, and folders with no data below them (those of one shape first),
    // in listing order.
    void in_order()
    {
        const auto no_data_file = [](const Candidate& c) { return c.kind == Kind::file && !c.has_data(); };
        const auto no_data_folder = [](const Candidate& c) { return c.kind == Kind::folder && c.below.data == 0; };
        in_order_by(no_data_file, [](const Candidate& c) { return c.size; });
        in_order_by(no_data_folder, [](const Candidate& c) { return c.below.shape; });
        in_order_by(no_data_folder, [](const Candidate&) { return quint64(0); });
    }

    template <class Takes, class KeyOf>
    void in_order_by(Takes takes, KeyOf key_of)
    {
        std::unordered_map<quint64, std::pair<Positions, std::size_t>> held_by_key;
        for (std::size_t h = 0; h < held_.size(); ++h)
            if (is_open(held_[h]) && takes(held_[h])) held_by_key[key_of(held_[h])].first.push_back(qsizetype(h));
        if (held_by_key.empty()) return;
        for (std::size_t w = 0; w < wanted_.size(); ++w) {
            if (!is_open(wanted_[w]) || !takes(wanted_[w])) continue;
            const auto found = held_by_key.find(key_of(wanted_[w]));
            if (found == held_by_key.end()) continue;
            auto& [held, next] = found->second;
            if (next < held.size()) pair_up(wanted_, qsizetype(w), held_, held[next++]);
        }
    }

    Candidates& wanted_;
    Candidates& held_;
    const bool by_rules_;
};

}  // namespace

Below file_below(quint64 data_at, quint64 size)
{
    // Never 0, which tells none.
    const quint64 data = data_at != 0 ? mixed(data_at * 0x9E3779B97F4A7C15ULL ^ (size + 0x632BE59BD9B4E019ULL)) | 1 : 0;
    return {data, mixed(size ^ 0x5851F42D4C957F2DULL) | 1};
}

Below folder_below(const Below& inside) { return {inside.data, mixed(inside.shape ^ 0x14057B7EF767814FULL) | 1}; }

void pair_entries(Candidates& wanted, Candidates& held, bool names_made_by_rules, const DescribeFolder& describe_wanted)
{
    Pairing(wanted, held, names_made_by_rules).run(describe_wanted);
}

}  // namespace tree_comparison
