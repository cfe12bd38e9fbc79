// The background add's progress window against the work it stands for:
// the entries placed in the tree, counted as they are placed. Every report
// shown names the entries placed by then, the bar never steps back, no value
// stands while more than a quarter of the entries are placed, and a Cancel
// places every entry the worker handed over before it saw the stop.
#include "support/CommandsHarness.h"

#include "workers/AddWorker.h"
#include "workers/ProgressWindow.h"

#include <atomic>

#include <QDeadlineTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {

constexpr int kFolders = 10;
constexpr int kFilesPerFolder = 199;
constexpr int kEntries = 1 + kFolders + kFolders * kFilesPerFolder;  // the chosen folder too

// What the window of one add showed, with the entries placed at each moment.
struct AddSeen {
    struct Report {
        int counted = -1;  // the count in the text ("Adding items... (k/n)")
        int placed = 0;
    };
    QList<Report> reports;
    QList<QPair<int, int>> bar;  // each value the bar took, and the entries placed then
    int placed = 0;
};

// Watches the tree and every "Adding Items" window; `on_report` may act on
// the window at each report shown.
class AddWatch {
public:
    explicit AddWatch(CommandsHarness& h,
                      std::function<void(ProgressWindow&, const AddSeen&)> on_report = {})
        : on_report_(std::move(on_report)),
          shown_("Adding Items", [this](QWidget* widget) { follow(static_cast<ProgressWindow*>(widget)); })
    {
        QObject::connect(h.window().treeView->model, &QAbstractItemModel::rowsInserted, &context_,
                         [this](const QModelIndex&, int first, int last) { seen.placed += last - first + 1; });
    }

    AddSeen seen;

private:
    void follow(ProgressWindow* window)
    {
        seen.bar.append({window->progress_bar->value(), seen.placed});
        QObject::connect(window->progress_bar, &QProgressBar::valueChanged, &context_,
                         [this](int value) { seen.bar.append({value, seen.placed}); });
        QObject::connect(window, &ProgressWindow::progress_updated, &context_,
                         [this, window](double, const QString& text) {
                             static const QRegularExpression count("^Adding items\\.\\.\\. \\((\\d+)/\\d+\\)\n");
                             const QRegularExpressionMatch match = count.match(text);
                             seen.reports.append({match.hasMatch() ? match.captured(1).toInt() : -1, seen.placed});
                             if (on_report_) on_report_(*window, seen);
                         });
    }

    std::function<void(ProgressWindow&, const AddSeen&)> on_report_;
    QObject context_;
    ShowWatcher shown_;
};

// Stops each add worker on its own thread right after it hands over its
// n-th entry, as a Cancel that reaches it then would, and counts what it
// handed over. The worker is caught as the command moves it to its thread.
class StopAddWorkerAt : public QObject {
public:
    explicit StopAddWorkerAt(int n) : n_(n) { qApp->installEventFilter(this); }

    std::atomic<int> handed_over{0};

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ThreadChange)
            if (auto* worker = qobject_cast<AddWorker*>(watched))
                QObject::connect(
                    worker, &AddWorker::item_added, worker,
                    [this, worker] {
                        if (++handed_over == n_) worker->cancel();
                    },
                    Qt::DirectConnection);
        return false;
    }

private:
    const int n_;
};

// The most entries placed while one value of the bar stood.
int most_placed_at_one_value(const QList<QPair<int, int>>& bar, int placed_at_end)
{
    int most = 0;
    for (qsizetype i = 0; i < bar.size(); ++i) {
        const int until = i + 1 < bar.size() ? bar[i + 1].second : placed_at_end;
        most = std::max(most, until - bar[i].second);
    }
    return most;
}

}  // namespace

class AddProgressTest : public QObject {
    Q_OBJECT

    QTemporaryDir local;

private slots:
    void initTestCase()
    {
        bind_image_library();
        QList<TreeEntry> entries;
        for (int folder = 0; folder < kFolders; ++folder)
            for (int file = 0; file < kFilesPerFolder; ++file)
                entries.append({QStringLiteral("many/d%1/f%2").arg(folder).arg(file), {}});
        write_tree(local.path(), entries);
    }

    void the_bar_follows_the_entries_placed()
    {
        CommandsHarness h;
        h.create_image();
        AddWatch watch(h);
        h.answer({QString(local.path() + "/many")});
        h.handler().toolbar_addfolder_click();

        const AddSeen& seen = watch.seen;
        QCOMPARE(seen.placed, kEntries);
        QVERIFY(!seen.reports.isEmpty());
        for (const AddSeen::Report& report : seen.reports)
            QVERIFY2(report.counted == report.placed,
                     qPrintable(QStringLiteral("the window counted %1 entries when %2 were placed")
                                    .arg(report.counted)
                                    .arg(report.placed)));
        QCOMPARE(seen.reports.last().counted, kEntries);

        for (qsizetype i = 1; i < seen.bar.size(); ++i)
            QVERIFY2(seen.bar[i].first > seen.bar[i - 1].first,
                     qPrintable(QStringLiteral("the bar went from %1 to %2").arg(seen.bar[i - 1].first).arg(seen.bar[i].first)));
        QCOMPARE(seen.bar.last().first, 100);
        const int most = most_placed_at_one_value(seen.bar, seen.placed);
        QVERIFY2(most * 4 <= kEntries,
                 qPrintable(QStringLiteral("%1 of %2 entries were placed under one value of the bar").arg(most).arg(kEntries)));
        QVERIFY(h.handler().has_changes());
    }

    // A Cancel stops the worker, not the placing: every entry it handed over
    // before it saw the stop is placed (here half the add, while the window
    // had placed a few when Cancel was pressed), and none after. The window
    // counts them as they are placed; then the list shows them at once, the
    // add is a change, and a notice says how many entries were added.
    void a_cancel_places_every_entry_handed_over_before_it()
    {
        CommandsHarness h;
        h.create_image();
        const int stopped_at = kEntries / 2;
        StopAddWorkerAt stop(stopped_at);
        int placed_at_cancel = -1;
        AddWatch watch(h, [&placed_at_cancel, &stop, stopped_at](ProgressWindow& window, const AddSeen& seen) {
            if (placed_at_cancel < 0) {
                placed_at_cancel = seen.placed;
                // The worker runs on: Cancel is pressed once it has stopped
                // itself, so that the press never reaches it first.
                QDeadlineTimer patience(30000);
                while (stop.handed_over.load() < stopped_at && !patience.hasExpired()) QThread::yieldCurrentThread();
                window.cancel_button->click();
            }
        });
        h.answer({QString(local.path() + "/many")});
        h.handler().toolbar_addfolder_click();

        QVERIFY(placed_at_cancel >= 0 && placed_at_cancel < stopped_at);
        QCOMPARE(stop.handed_over.load(), stopped_at);
        const AddSeen& seen = watch.seen;
        QCOMPARE(seen.placed, stopped_at);
        QCOMPARE(seen.reports.last().counted, stopped_at);
        QVERIFY(h.handler().has_changes());
        QCOMPARE(h.window().listView->model->rowCount(), 1);
        QCOMPARE(h.window().listView->model->item(0)->text(), QString("many"));
        QCOMPARE(h.take_titles(), QStringList({"Select Folder", "Notice"}));
        QCOMPARE(h.message_text("Notice"),
                 QStringLiteral("Add operation cancelled: %1 of %2 entries were added; the other %3 were not.")
                     .arg(stopped_at)
                     .arg(kEntries)
                     .arg(kEntries - stopped_at));
    }
};

QTEST_MAIN(AddProgressTest)
#include "add_progress_test.moc"
