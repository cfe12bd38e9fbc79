// The forms in which the trees of an image record one name: as it is, in
// any case, as written where a tree cannot hold a character, in another
// code page, made by the rules of ISO 9660 names, or cut short; and names
// in the order of how they begin, to find those a name is cut short from.
#pragma once

#include <QHash>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>
#include <vector>

namespace tree_comparison {

// The name as it is, and in any case.
QString as_it_is(QStringView name);
QString case_folded(QStringView name);

// The form a writer gives `name` in a tree that cannot hold some of its
// characters: each of * / : ; ? \, each control character and each
// character beyond 16 bits recorded as "_".
QString written_form(QStringView name);

// The written form with each run of characters beyond ASCII as one: names
// that a code page other than the one they are read in gives alike.
QString page_form(QStringView name);

// The name the rules of ISO 9660 names make of `name`, as far as writers
// agree on them: upper case, "_" for every character but letters, digits and
// the last dot (a run of them as one).
QString name_by_rules(QStringView name);

// The letters and digits of the name in upper case, and its last dot: what
// every tree keeps of a name (a tree that cannot hold a character may drop
// it, or write one or several "_" for it). Empty where that is nothing.
QString loose_form(QStringView name);

// True when `shorter` is `fuller` cut short as writers cut names too long
// for a tree: its beginning, or its beginning and the same extension,
// perhaps with a number between them to tell it from a sibling cut alike
// ("_1", "0", genisoimage's "00A").
bool cut_short_form(QStringView shorter, QStringView fuller);

// True when either name is the other cut short.
bool cut_either_way(QStringView a, QStringView b);

// What every name `form` is a cut-short form of begins with.
QStringView cut_beginning(QStringView form);

// True when the names `a` and `b` are one name as trees record it: the
// same, or one derives from the other (as written, cut short, in another
// code page, or, `by_rules`, as the ISO 9660 rules make it, this program's
// writer giving a name beyond ASCII a number of its own).
bool names_derive(QStringView a, QStringView b, bool by_rules);

// Names in the order of their forms: the names that begin alike stand
// together, and among them those long enough to be cut short to a name are
// found without looking at the others.
class FormsByBeginning {
public:
    FormsByBeginning();
    ~FormsByBeginning();
    FormsByBeginning(FormsByBeginning&&) noexcept;
    FormsByBeginning& operator=(FormsByBeginning&&) noexcept;

    // The form of the name of the entry at `at`; before any look-up.
    void add(QString form, qsizetype at);
    // The first entry for which `open` holds whose form `shorter` is cut
    // short from; -1 where there is none. An entry `open` once refuses is
    // not looked at again.
    qsizetype fuller_than(QStringView shorter, const std::function<bool(qsizetype at)>& open);

private:
    struct Run;
    void sort();

    std::vector<Run> runs_;  // every form, then those of each extension
    QHash<QString, std::size_t> by_ending_;
    bool sorted_ = false;
};

}  // namespace tree_comparison
