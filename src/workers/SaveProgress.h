// Where a save's percentages lie. The steps before the entries keep 0, 2
// and 5; from 5 to 95 the bar is shared between adding the entries and
// writing the image, each by its part of the work: an entry counts as
// kEntryWork bytes, the write as the file data it copies (with the share
// the library's write counts for each file). A save of a few large files so
// spends nearly all of the bar in the write, by bytes. The write's work
// includes the layout of every entry of every tree, so that the bar moves
// while a save of many entries without data lays out its image. From 95 on
// the written image is read back (ReadBackProgress).
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class SaveProgress {
public:
    // What adding one entry weighs against copying bytes of file data.
    static constexpr std::uint64_t kEntryWork = 16 * 1024;

    // `entries`: the entries the walk adds; `write_work`: the work of the
    // write, as far as it is known before the walk.
    SaveProgress(int entries, std::uint64_t write_work);

    // After `done` of the entries.
    double entry(int done) const;
    // When every entry is in ("Finalizing structure").
    double entries_end() const;
    // When the write begins ("Writing to disk").
    double write_start() const;
    // The write at `done` of its `total` work; 95 when it has done all.
    double writing(std::uint64_t done, std::uint64_t total) const;

    // The write's report for `done` of `total` when it moves the bar
    // on from write_start() or from the last report, else nothing: the write
    // sends one report per step of the bar, whatever the size of the image.
    std::optional<double> write_report(std::uint64_t done, std::uint64_t total);

private:
    int entries_;
    double entry_share_;  // of the work from 5 to 95
    int write_step_;      // the bar's value at the last report of the write
};

// The reading back of the written image into the document, on the GUI
// thread once the write has reached 95: listing the image's entries takes
// the bar to 97, making their items on to 99. One report for each step of
// the bar, all with the text of the end of the write.
class ReadBackProgress {
public:
    using Show = std::function<void(double percent, const QString& text)>;

    // The text from the end of the write on.
    static QString text() { return QStringLiteral("Saving..."); }

    // `expected`: the entries the image was written with. An empty `show`
    // shows nothing.
    ReadBackProgress(Show show, qint64 expected) : show_(std::move(show)), expected_(expected) {}

    // One more entry is listed.
    void listed();
    // The image is open and lists `entries` entries.
    void opened(qint64 entries);
    // The item of one more entry is made.
    void made();

private:
    void show_if_moved(double percent);

    Show show_;
    qint64 expected_;
    qint64 listed_ = 0;
    qint64 entries_ = 0;
    qint64 made_ = 0;
    int shown_ = 95;  // the bar's value at the last report
};
