// What the progress window's label says while an extraction runs: the entry
// being written and how many entries are done (their turns over, whatever
// came of them). It follows each entry's turn and, while files are filled
// ahead of their turns, the bar: the entry the work has reached, the entries
// before it counted done. It never goes back: a text that names an entry
// before the one named, or counts fewer entries done than were counted, is
// not shown.
#pragma once

#include <QString>

#include <optional>

class ExtractLabel {
public:
    explicit ExtractLabel(int total) : total_(total) {}

    // Each gives its text when it may be shown (the label then says it),
    // nothing when it would take the label back. `entry` is the entry's
    // place in the list.
    // "Extracting <name>...": the entry's turn begins.
    std::optional<QString> turn(int entry, const QString& name);
    // "Extracting items: (<entry>/<total>)\nCurrent item: <name>": the
    // entry is being written, those before it are done.
    std::optional<QString> writing(int entry, const QString& name);
    // "Extracting files (<entry + 1>/<total>)": the entry is done.
    std::optional<QString> done(int entry);

    // The texts of turn() and writing(), for whoever tells the same steps
    // without the label's rule (`done` entries done).
    static QString turn_text(const QString& name);
    static QString writing_text(int done, int total, const QString& name);

private:
    // Whether the label may move to the entry at `entry` with `done`
    // entries done; if so, it does.
    bool moves_to(int entry, int done);

    const int total_;
    int entry_ = -1;  // the entry named last
    int done_ = 0;    // the entries counted done last
};
