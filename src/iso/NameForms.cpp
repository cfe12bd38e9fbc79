#include "iso/NameForms.h"

#include <algorithm>

namespace tree_comparison {
namespace {

bool is_digit(QChar c) { return c >= u'0' && c <= u'9'; }

// One way a name may be another cut short: the other begins with
// `beginning` and ends with `ending`; it is longer, or (`numbered`: the
// name's own number took the place of its last characters) as long and
// not going on with a number where the name's number stands.
struct Cut {
    QStringView beginning;
    QStringView ending;
    bool numbered = false;
};

// The ways `form` may be a cut-short form: whole; its stem, before the
// extension kept; that stem without the number a writer gave it to tell it
// from siblings cut alike (decimal digits, perhaps after "_"; genisoimage's
// three of 0-9 and A-Z, counting from "000" to "009", "00A" and on).
std::vector<Cut> cuts_of(QStringView form)
{
    std::vector<Cut> cuts;
    if (form.isEmpty()) return cuts;
    cuts.push_back({form, {}, false});
    const qsizetype dot = form.lastIndexOf(u'.');
    const QStringView ending = dot > 0 ? form.mid(dot) : QStringView();
    const QStringView stem = form.left(form.size() - ending.size());
    if (!ending.isEmpty() && !stem.isEmpty()) cuts.push_back({stem, ending, false});
    const auto numbered = [&](QStringView base) {
        if (base.isEmpty()) return;
        cuts.push_back({base, ending, true});
        if (base.size() > 1 && base.endsWith(u'_')) cuts.push_back({base.chopped(1), ending, true});
    };
    qsizetype digits_from = stem.size();
    while (digits_from > 0 && is_digit(stem[digits_from - 1])) --digits_from;
    if (digits_from < stem.size()) numbered(stem.left(digits_from));
    if (stem.size() > 3 && digits_from != stem.size() - 3) {
        const QStringView last = stem.right(3);
        const bool counted = is_digit(last.front()) && std::all_of(last.begin(), last.end(), [](QChar c) {
            return is_digit(c) || (c >= u'A' && c <= u'Z');
        });
        if (counted) numbered(stem.chopped(3));
    }
    return cuts;
}

// True when `fuller` is one that `shorter` may be cut short from in the way `cut`.
bool fits(const Cut& cut, QStringView shorter, QStringView fuller)
{
    if (fuller.size() < shorter.size() || fuller.size() < cut.beginning.size() + cut.ending.size() ||
        !fuller.startsWith(cut.beginning) || !fuller.endsWith(cut.ending))
        return false;
    const bool longer = fuller.size() > shorter.size();
    return longer || (cut.numbered && !is_digit(fuller[cut.beginning.size()]));
}

// True when the names `a` and `b` made by the rules may both be one name
// cut short (a writer may cut one tree's names at 8 and another's at 45,
// and an extension at 3): the extension of one begins the other's, and the
// beginning of one, its number left out, begins the other.
bool cut_alike(QStringView a, QStringView b)
{
    const auto ending_of = [](QStringView name) {
        const qsizetype dot = name.lastIndexOf(u'.');
        return dot > 0 ? name.mid(dot) : QStringView();
    };
    const QStringView a_ending = ending_of(a), b_ending = ending_of(b);
    if (!a_ending.startsWith(b_ending) && !b_ending.startsWith(a_ending)) return false;
    const QStringView a_stem = a.chopped(a_ending.size()), b_stem = b.chopped(b_ending.size());
    const auto begins = [](QStringView form, QStringView other_stem) {
        const std::vector<Cut> cuts = cuts_of(form);
        return std::any_of(cuts.begin(), cuts.end(),
                           [&](const Cut& cut) { return other_stem.startsWith(cut.beginning); });
    };
    return begins(a_stem, b_stem) || begins(b_stem, a_stem);
}

// True when `generated` is a name this program's writer makes by the rules
// for a name beyond ASCII: DIR and a number for a folder, FILE and a number
// for a file, before the name's extension (each of its characters in upper
// case, or "_" where the rules do not hold it).
bool generated_for(QStringView generated, QStringView name)
{
    if (std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x80; })) return false;
    const qsizetype dot = name.lastIndexOf(u'.');
    const bool extended = dot > 0 && std::any_of(name.begin(), name.begin() + dot, [](QChar c) { return c != u'.'; });
    const QStringView extension = extended ? name.mid(dot + 1) : QStringView();
    for (const QStringView prefix : {QStringView(u"FILE"), QStringView(u"DIR")}) {
        if (!generated.startsWith(prefix)) continue;
        QStringView rest = generated.mid(prefix.size());
        qsizetype digits = 0;
        while (digits < rest.size() && is_digit(rest[digits])) ++digits;
        if (digits == 0) continue;
        rest = rest.mid(digits);
        if (rest.isEmpty()) return true;
        if (!rest.startsWith(u'.') || rest.size() - 1 != extension.size()) continue;
        bool kept = true;
        for (qsizetype i = 0; i < extension.size() && kept; ++i)
            kept = rest[i + 1] == u'_' || rest[i + 1] == extension[i].toUpper();
        if (kept) return true;
    }
    return false;
}

// The longest of the names in any stretch of a list of them, to find the
// first at least as long as a name from any place on.
class Longest {
public:
    explicit Longest(const std::vector<qsizetype>& lengths)
    {
        while (size_ < lengths.size()) size_ *= 2;
        longest_.assign(2 * size_, -1);
        std::copy(lengths.begin(), lengths.end(), longest_.begin() + qsizetype(size_));
        for (std::size_t node = size_ - 1; node > 0; --node)
            longest_[node] = std::max(longest_[2 * node], longest_[2 * node + 1]);
    }

    // Takes the name at `at` out of every search.
    void drop(std::size_t at)
    {
        std::size_t node = at + size_;
        longest_[node] = -1;
        for (node /= 2; node > 0; node /= 2) longest_[node] = std::max(longest_[2 * node], longest_[2 * node + 1]);
    }

    // The first name from `from` on that is at least `length` long; npos
    // where none is.
    std::size_t first_from(std::size_t from, qsizetype length) const { return first_from(from, length, 1, 0, size_); }

    static constexpr std::size_t npos = std::size_t(-1);

private:
    std::size_t first_from(std::size_t from, qsizetype length, std::size_t node, std::size_t low, std::size_t high) const
    {
        if (high <= from || longest_[node] < length) return npos;
        if (high - low == 1) return low;
        const std::size_t middle = (low + high) / 2;
        const std::size_t found = first_from(from, length, 2 * node, low, middle);
        return found != npos ? found : first_from(from, length, 2 * node + 1, middle, high);
    }

    std::size_t size_ = 1;
    std::vector<qsizetype> longest_;
};

}  // namespace

QString as_it_is(QStringView name) { return name.toString(); }

QString case_folded(QStringView name) { return name.toString().toCaseFolded(); }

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

QString page_form(QStringView name)
{
    QString form;
    bool beyond = false;
    for (const QChar c : written_form(name)) {
        if (c.unicode() < 0x80) form += c;
        else if (!beyond) form += QChar(0xFFFD);
        beyond = c.unicode() >= 0x80;
    }
    return form;
}

QString loose_form(QStringView name)
{
    const qsizetype last_dot = name.lastIndexOf(u'.');
    QString form;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || is_digit(c)) form += c.toUpper();
        else if (i == last_dot) form += c;
    }
    return form.size() > (last_dot >= 0 ? 1 : 0) ? form : QString();
}

bool cut_short_form(QStringView shorter, QStringView fuller)
{
    if (shorter.isEmpty() || fuller.size() < shorter.size() || fuller == shorter) return false;
    const std::vector<Cut> cuts = cuts_of(shorter);
    return std::any_of(cuts.begin(), cuts.end(), [&](const Cut& cut) { return fits(cut, shorter, fuller); });
}

bool cut_either_way(QStringView a, QStringView b) { return cut_short_form(a, b) || cut_short_form(b, a); }

QStringView cut_beginning(QStringView form)
{
    QStringView shortest = form;
    for (const Cut& cut : cuts_of(form))
        if (cut.beginning.size() < shortest.size()) shortest = cut.beginning;
    return shortest;
}

bool names_derive(QStringView a, QStringView b, bool by_rules)
{
    if (a == b) return true;
    const QString written_a = written_form(a), written_b = written_form(b);
    if (written_a == written_b || cut_either_way(written_a, written_b) || page_form(a) == page_form(b)) return true;
    if (by_rules) {
        const QString ruled_a = name_by_rules(a), ruled_b = name_by_rules(b);
        if (ruled_a == ruled_b || cut_alike(ruled_a, ruled_b) || generated_for(a, b) || generated_for(b, a))
            return true;
    }
    const QString loose_a = loose_form(a);
    return !loose_a.isEmpty() && loose_a == loose_form(b);
}

// ------------------------------------------------------------------------
struct FormsByBeginning::Run {
    struct Formed {
        QString form;
        qsizetype at;
    };
    std::vector<Formed> names;
    std::optional<Longest> longest;  // the lengths of the names, those refused taken out when met
};

FormsByBeginning::FormsByBeginning() : runs_(1) {}
FormsByBeginning::~FormsByBeginning() = default;
FormsByBeginning::FormsByBeginning(FormsByBeginning&&) noexcept = default;
FormsByBeginning& FormsByBeginning::operator=(FormsByBeginning&&) noexcept = default;

void FormsByBeginning::add(QString form, qsizetype at) { runs_.front().names.push_back({std::move(form), at}); }

void FormsByBeginning::sort()
{
    std::vector<Run::Formed>& all = runs_.front().names;
    std::sort(all.begin(), all.end(), [](const Run::Formed& a, const Run::Formed& b) { return a.form < b.form; });
    for (const Run::Formed& name : all) {
        const qsizetype dot = name.form.lastIndexOf(u'.');
        if (dot <= 0) continue;
        const QString ending = name.form.mid(dot);
        auto found = by_ending_.find(ending);
        if (found == by_ending_.end()) {
            found = by_ending_.insert(ending, runs_.size());
            runs_.emplace_back();
        }
        runs_[*found].names.push_back(name);
    }
    for (Run& run : runs_) {
        std::vector<qsizetype> lengths;
        lengths.reserve(run.names.size());
        for (const Run::Formed& name : run.names) lengths.push_back(name.form.size());
        run.longest.emplace(lengths);
    }
    sorted_ = true;
}

qsizetype FormsByBeginning::fuller_than(QStringView shorter, const std::function<bool(qsizetype at)>& open)
{
    if (!sorted_) sort();
    for (const Cut& cut : cuts_of(shorter)) {
        std::size_t at_run = 0;
        if (!cut.ending.isEmpty()) {
            const auto found = by_ending_.constFind(cut.ending.toString());
            if (found == by_ending_.cend()) continue;
            at_run = *found;
        }
        Run& run = runs_[at_run];
        const auto start = std::partition_point(
            run.names.begin(), run.names.end(), [&](const Run::Formed& f) { return QStringView(f.form) < cut.beginning; });
        const auto end = std::partition_point(
            start, run.names.end(), [&](const Run::Formed& f) { return f.form.startsWith(cut.beginning); });
        // A numbered name may be as long as the whole one; any other is shorter.
        const qsizetype length = shorter.size() + (cut.numbered ? 0 : 1);
        const std::size_t last = std::size_t(end - run.names.begin());
        for (std::size_t j = run.longest->first_from(std::size_t(start - run.names.begin()), length); j < last;
             j = run.longest->first_from(j + 1, length)) {
            const Run::Formed& name = run.names[j];
            if (!open(name.at)) run.longest->drop(j);
            else if (fits(cut, shorter, name.form)) return name.at;
        }
    }
    return -1;
}

}  // namespace tree_comparison
