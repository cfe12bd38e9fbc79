// Editing the tree: add files and add folder (direct and background),
// create folder and delete.
#include "support/CommandsHarness.h"

#include "../support/AnyNameTempDir.h"
#include "../support/CapturedOutput.h"
#include "../support/Drops.h"
#include "ui/ItemRoles.h"
#include "workers/ProgressWindow.h"

#include <QAbstractButton>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folder is joined as it stands, so it has to end in a slash. Numbers are padded to at least
// two digits and start at 0: a count of 21 gives f00.txt to f20.txt, and from 100 on the names
// simply grow longer (f100.txt). Each file holds its own number as text, so no two have the same
// contents.
QList<TreeEntry> numbered_files(const QString& folder, int count)
{
    QList<TreeEntry> entries;
    for (int i = 0; i < count; ++i)
        entries.append({folder + QStringLiteral("f%1.txt").arg(i, 2, 10, QLatin1Char('0')), QByteArray::number(i)});
    return entries;
}

// Turns tree entries into the absolute paths a file dialog would return, in the order of the
// entries, so the same list can both write the files and choose them.
QStringList paths_below(const QString& root, const QList<TreeEntry>& entries)
{
    QStringList paths;
    for (const TreeEntry& entry : entries) paths << root + QLatin1Char('/') + entry.first;
    return paths;
}

// Records, for each paint of a progress window's bar, the bar's value and
// the text of the label's last paint. Lives as long as the window.
class BarAndLabelPaints : public QObject {
public:
    // The window becomes the parent and deletes this object with itself, so callers use a plain
    // new. The list is only referenced and has to stay alive for as long as the window can still
    // paint.
    BarAndLabelPaints(ProgressWindow* window, QList<QPair<int, QString>>& bar_paints)
        : QObject(window), window_(window), bar_paints_(bar_paints)
    {
        window->progress_bar->installEventFilter(this);
        window->operation_label->installEventFilter(this);
    }

protected:
    // A filter runs before the widget handles the event, so what is read here is what the widget
    // is about to paint. Returning false on every path lets the painting go ahead; returning true
    // would swallow it.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint) return false;
        // The label's text is kept at its paint, not read at the bar's paint. A text that was set
        // but not yet painted would otherwise pass for one the user can see.
        if (watched == window_->operation_label) label_painted_ = window_->operation_label->text();
        else bar_paints_.append({window_->progress_bar->value(), label_painted_});
        return false;
    }

private:
    ProgressWindow* window_;
    QList<QPair<int, QString>>& bar_paints_;
    // Stays empty until the label first paints, so a bar painted before that is recorded beside an
    // empty text.
    QString label_painted_;
};

// Tells the two ways of adding apart: the background add leaves a target path on its items, the
// direct one leaves none. A null item counts as not added in the background.
bool added_in_background(const QStandardItem* item) { return item && item->data(ITEM_TARGET_PATH_ROLE).isValid(); }

// Every item below `item` by its path of names, sorted.
QStringList outline_below(const QStandardItem* item, const QString& prefix = {})
{
    // Walks depth first, handing each child's path plus a slash down as the prefix. A folder "sub"
    // with "in.txt" inside gives "sub" and "sub/in.txt".
    QStringList lines;
    for (int row = 0; row < item->rowCount(); ++row) {
        const QString path = prefix + item->child(row)->text();
        lines << path << outline_below(item->child(row), path + "/");
    }
    // Only the outermost call has an empty prefix, so the whole list is sorted once and not again
    // at every level.
    if (prefix.isEmpty()) lines.sort();
    return lines;
}

// Goes through the POSIX calls because they take the name byte for byte; a QString path would be
// encoded on the way and could not carry a stray Latin-1 byte. An existing file is emptied first,
// and a short write counts as failure.
bool write_raw_file(const QByteArray& path, const QByteArray& bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const bool written = ::write(fd, bytes.constData(), std::size_t(bytes.size())) == bytes.size();
    // The close comes first in the condition so that the descriptor is released even when the
    // write failed.
    return ::close(fd) == 0 && written;
}

// Keeps a folder unreadable for the actions run through during(): by its
// mode, and for root, whom no mode stops, by acting as the user nobody
// meanwhile (the folders above it are opened to everyone for that). Where
// neither can be arranged, the folder stays readable and withheld() says so.
class WithoutReadPermission {
public:
    // For root the folder is set to 0700, which shuts out the user nobody, and the switch is tried
    // once to see whether it really withholds the folder. For any other user mode 0 is enough and
    // no switch is needed.
    WithoutReadPermission(const QString& folder, const QString& top) : folder_(QFile::encodeName(folder))
    {
        as_nobody_ = ::geteuid() == 0;
        if (as_nobody_) {
            ::chmod(QFile::encodeName(top).constData(), 0755);
            ::chmod(folder_.constData(), 0700);
            // AT_EACCESS makes the check use the effective user, which is the one just switched
            // to. Without it faccessat judges by the real user, still root, and would report the
            // folder as readable.
            withheld_ = ::seteuid(kNobody) == 0 && ::faccessat(AT_FDCWD, folder_.constData(), R_OK, AT_EACCESS) != 0;
            // Only the effective id was changed, so the way back to root is open. If it fails the
            // run is aborted, since all later tests would go on as the wrong user.
            if (::geteuid() != 0 && ::seteuid(0) != 0) qFatal("cannot become root again");
        } else {
            withheld_ = ::chmod(folder_.constData(), 0) == 0;
        }
    }
    // Gives the mode back so the folder can be listed and removed again. An object of this class
    // therefore has to be destroyed before the temporary folder around it, which declaring it
    // later ensures.
    ~WithoutReadPermission() { ::chmod(folder_.constData(), 0755); }

    bool withheld() const { return withheld_; }

    // Runs the action in every case, also when nothing could be withheld, so callers have to ask
    // withheld() which result to expect. Without root the mode set by the constructor does the
    // work and the user stays the same.
    void during(const std::function<void()>& action)
    {
        // Remembers whether this call really switched, so that the way back is taken only then.
        const bool switched = withheld_ && as_nobody_ && ::seteuid(kNobody) == 0;
        action();
        if (switched && ::seteuid(0) != 0) qFatal("cannot become root again");
    }

private:
    static constexpr uid_t kNobody = 65534;
    QByteArray folder_;
    bool as_nobody_ = false;
    bool withheld_ = false;
};

}  // namespace

// Each test slot builds its own harness and temporary folders, so the slots share no document and
// can be run singly or in another order.
class EditTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the first test, so the library is bound by the time an image
    // is created.
    void initTestCase() { bind_image_library(); }

    void add_files_directly_into_the_target_folder()
    {
        QTemporaryDir local;
        // A path that ends in a slash makes an empty folder instead of a file, as with "sub/"
        // here.
        write_tree(local.path(), {{"docs/../a.txt", "a"}, {"b.bin", "b"}, {"sub/", {}}});
        CommandsHarness h;
        h.create_image();
        // Answers are queued before the click because the handler opens its dialog within the call
        // and needs the answer there and then.
        h.answer({QString("DOCS")});
        h.handler().toolbar_createfolder_click();

        // No selection: the root. Then a file selected: the folder holding it.
        h.clear_selection();
        h.answer({QStringList{local.path() + "/a.txt"}});
        h.handler().toolbar_addfile_click();
        QCOMPARE(CommandsHarness::child_names(h.root()), QStringList({"DOCS", "a.txt"}));
        QStandardItem* added = h.item("a.txt");
        // The origin role marks the item as new to the image, and the path role points to the file
        // on disk.
        QCOMPARE(added->data(ITEM_ORIGIN_ROLE).toString(), QString("added"));
        QCOMPARE(added->data(ITEM_PATH_ROLE).toString(), local.path() + "/a.txt");
        QVERIFY(!added_in_background(added));
        QVERIFY(h.handler().has_changes());
        QVERIFY(h.window().windowTitle().endsWith(" *"));

        h.answer({QString("INNER")});
        h.select(h.item("DOCS"));
        h.handler().toolbar_createfolder_click();
        QStandardItem* inner_file = nullptr;
        h.answer({QStringList{local.path() + "/b.bin"}});
        // With a folder selected the new entries go into it; with a file selected, as b.bin is
        // further down, they go beside it.
        h.select(h.item("DOCS/INNER"));
        h.handler().toolbar_addfile_click();
        inner_file = h.item("DOCS/INNER/b.bin");
        QVERIFY(inner_file);
        h.select(inner_file);
        h.answer({QString(local.path() + "/sub")});
        h.handler().toolbar_addfolder_click();
        QCOMPARE(CommandsHarness::child_names(h.item("DOCS/INNER")), QStringList({"b.bin", "sub"}));
        QCOMPARE(h.item("DOCS/INNER/sub")->data(ITEM_KIND_ROLE).toString(), QString("folder"));
        // The filter matches parts of a title, so this rules out every box with "Error" somewhere
        // in its title since the titles were last taken.
        QVERIFY(h.take_titles().filter("Error").isEmpty());
    }

    void names_already_taken_or_unusable_add_nothing()
    {
        QTemporaryDir local;
        // Each clashing name lies in a folder of its own, so the tree can also be written on a
        // file system that ignores case.
        write_tree(local.path(), {{"readme.txt", "1"}, {"x/Readme.TXT", "2"}, {"y/a.txt", "3"}, {"z/A.TXT", "4"},
                                  {"w/back\\slash", "5"}, {"v/ok.txt", "6"}});
        CommandsHarness h;
        h.create_image();
        h.answer({QStringList{local.path() + "/readme.txt"}});
        h.handler().toolbar_addfile_click();
        // Taking the titles also clears them, so each round of the loop below sees only its own
        // boxes.
        h.take_titles();

        struct Case {
            QStringList chosen;
            QString title;
        };
        // A refusal covers the whole choice: in the first case ok.txt is free, yet it must not be
        // added once Readme.TXT is found to clash with readme.txt.
        const QList<Case> cases = {
            {{local.path() + "/v/ok.txt", local.path() + "/x/Readme.TXT"}, "Warning"},  // taken, other case
            {{local.path() + "/y/a.txt", local.path() + "/z/A.TXT"}, "Warning"},        // chosen twice
            {{local.path() + "/w/back\\slash"}, "Invalid Name"},
        };
        for (const Case& c : cases) {
            h.answer({c.chosen});
            h.handler().toolbar_addfile_click();
            // The whole list is compared, so a second warning or a missing one fails as well.
            QCOMPARE(h.take_titles(), QStringList({"Select Files", c.title}));
            QCOMPARE(CommandsHarness::child_names(h.root()), QStringList({"readme.txt"}));
        }
    }

    // A file dialog reads a name that is not UTF-8 with U+FFFD in place of
    // its stray bytes; the file and the folder are found all the same, and
    // added under the reading a drop gives them.
    void chosen_names_that_are_not_utf8_are_added()
    {
        testsupport::AnyNameTempDir local;  // holds names that are not UTF-8
        const QByteArray base = QFile::encodeName(local.path());
        // The hex escape ends at the first character that is not a hex digit. Here that is the dot
        // and in "na\xefve" the v; a letter from a to f in that place would be taken into the
        // escape.
        QVERIFY(write_raw_file(base + "/caf\xe9.txt", "latin"));
        QVERIFY(QDir().mkpath(QFile::decodeName(base + "/dir")));
        // Made with the raw call, since the folder's name holds a byte that does not survive the
        // way through a QString.
        QVERIFY(::mkdir(base + "/dir/na\xefve", 0755) == 0);
        QVERIFY(write_raw_file(base + "/dir/na\xefve/in.txt", "in"));
        CommandsHarness h;
        h.create_image();
        h.take_titles();

        h.answer({QStringList{QFile::decodeName(base + "/caf\xe9.txt")}});
        h.handler().toolbar_addfile_click();
        h.answer({QFile::decodeName(base + "/dir/na\xefve")});
        h.handler().toolbar_addfolder_click();

        QCOMPARE(h.take_titles(), QStringList({"Select Files", "Select Folder"}));
        // Each stray byte is read as Latin-1, so E9 becomes é and EF becomes ï.
        QCOMPARE(CommandsHarness::child_names(h.root()),
                 QStringList({QString::fromUtf8("café.txt"), QString::fromUtf8("naïve")}));
        QVERIFY(h.item(QString::fromUtf8("naïve/in.txt")));
        const QString image = local.path() + "/out.iso";
        h.answer({image});
        QVERIFY(h.handler().toolbar_save_click());
        QTemporaryDir scratch;
        // Saving and extracting shows that the items still lead to the files on disk: a name that
        // merely looked right in the tree would bring no contents.
        const QMap<QString, QByteArray> saved = extract_with_7z(image, scratch.path());
        QCOMPARE(saved.value(QString::fromUtf8("café.txt")), QByteArray("latin"));
        QCOMPARE(saved.value(QString::fromUtf8("naïve/in.txt")), QByteArray("in"));
    }

    void twenty_entries_are_added_directly_and_more_in_the_background()
    {
        QTemporaryDir local;
        const QList<TreeEntry> twenty = numbered_files("many/", 20);
        write_tree(local.path(), twenty);
        write_tree(local.path(), numbered_files("nineteen/", 19));
        // Nineteen files and one empty folder make twenty children, and the folder itself is the
        // twenty-first entry.
        write_tree(local.path(), numbered_files("twentyone/", 19) << TreeEntry{"twentyone/empty/", {}});
        write_tree(local.path(), {{"one/deeper/extra.txt", "x"}});

        CommandsHarness h;
        h.create_image();
        h.answer({paths_below(local.path(), twenty)});
        h.handler().toolbar_addfile_click();
        QCOMPARE(h.root()->rowCount(), 20);
        QVERIFY(!added_in_background(h.root()->child(0)));

        // Add Files counts the files beneath a chosen folder: 20 + 1 + 1 = 22.
        CommandsHarness g;
        g.create_image();
        g.answer({paths_below(local.path(), twenty) << local.path() + "/one"});
        g.handler().toolbar_addfile_click();
        // Twenty files and the folder "one" make 21 rows; extra.txt counts towards the limit but
        // lies deeper.
        QCOMPARE(g.root()->rowCount(), 21);
        QVERIFY(added_in_background(g.item("one")));
        QCOMPARE(g.item("one/deeper/extra.txt")->data(ITEM_TARGET_PATH_ROLE).toString(),
                 QString("/one/deeper/extra.txt"));

        // Add Folder counts the folder and everything beneath it: 20, then 21.
        g.answer({QString(local.path() + "/nineteen")});
        g.handler().toolbar_addfolder_click();
        QVERIFY(!added_in_background(g.item("nineteen")));
        g.clear_selection();
        g.answer({QString(local.path() + "/twentyone")});
        g.handler().toolbar_addfolder_click();
        QVERIFY(added_in_background(g.item("twentyone")));
        // All twenty children have to be there, the empty folder among them.
        QCOMPARE(g.item("twentyone")->rowCount(), 20);
    }

    void background_add_builds_the_whole_tree()
    {
        QTemporaryDir local;
        QList<TreeEntry> entries = numbered_files("pics/", 20);
        // With the twenty numbered files, "sub" and ".hidden" bring the rows directly under pics
        // to 22. The path sub/deep/b.png lets the background add create folders on two levels.
        entries << TreeEntry{"pics/sub/deep/b.png", "b"} << TreeEntry{"pics/.hidden", "h"};
        write_tree(local.path(), entries);
        CommandsHarness h;
        h.create_image();
        h.answer({QString("TARGET")});
        h.handler().toolbar_createfolder_click();
        h.select(h.item("TARGET"));
        // Has to exist before the click, as the progress window comes and goes within that call.
        ShowWatcher progress("Adding Items");

        h.answer({QString(local.path() + "/pics")});
        h.handler().toolbar_addfolder_click();
        QCOMPARE(progress.shown, 1);
        QStandardItem* pics = h.item("TARGET/pics");
        QVERIFY(pics);
        QCOMPARE(pics->rowCount(), 22);
        QStandardItem* deep = h.item("TARGET/pics/sub/deep/b.png");
        QVERIFY(deep);
        // The target path is the place in the image and starts at its root; the path role holds
        // the place on disk.
        QCOMPARE(deep->data(ITEM_TARGET_PATH_ROLE).toString(), QString("/TARGET/pics/sub/deep/b.png"));
        QCOMPARE(deep->data(ITEM_PATH_ROLE).toString(), local.path() + "/pics/sub/deep/b.png");
        QVERIFY(h.item("TARGET/pics/.hidden"));
        QVERIFY(h.window().treeView->isExpanded(h.window().treeView->model->indexFromItem(h.item("TARGET"))));
        QCOMPARE(h.window().listView->model->rowCount(), 1);  // the list shows TARGET's children
        QVERIFY(h.handler().has_changes());

        // A second background add into a folder the first one placed: keys
        // continue from that folder's target path.
        QTemporaryDir more;
        write_tree(more.path(), numbered_files("extra/", 21));
        h.select(h.item("TARGET/pics/sub"));
        h.answer({QString(more.path() + "/extra")});
        h.handler().toolbar_addfolder_click();
        QCOMPARE(h.item("TARGET/pics/sub/extra/f20.txt")->data(ITEM_TARGET_PATH_ROLE).toString(),
                 QString("/TARGET/pics/sub/extra/f20.txt"));
        QVERIFY(h.take_titles().filter("Error").isEmpty());
    }

    // One walk for every road from disk into the document: what a dropped or
    // chosen folder brings, and what it leaves out with one warning, is the
    // same for Add Files (direct here: 1 + 4 files), Add Folder (in the
    // background: 1 + 4 files + 16 folders) and drops onto either view.
    void one_walk_for_buttons_and_drops_direct_and_in_the_background_data()
    {
        // Qt Test runs the function of the same name without "_data" once for each row, so all
        // four roads are held to the same expectations.
        QTest::addColumn<QString>("road");
        QTest::newRow("Add Files, direct") << "files";
        QTest::newRow("Add Folder, in the background") << "folder";
        QTest::newRow("drop onto the tree") << "tree";
        QTest::newRow("drop onto the list") << "list";
    }
    void one_walk_for_buttons_and_drops_direct_and_in_the_background()
    {
        QFETCH(QString, road);
        testsupport::AnyNameTempDir local;  // holds a name that is not UTF-8
        const QString pack = local.path() + "/pack";
        QList<TreeEntry> tree = {{"pack/a.txt", "a"}, {"pack/sub/inner.txt", "inner"}, {"pack/back\\slash.txt", "b"},
                                 {"pack/locked/secret.txt", "s"}, {"outside/x.txt", "x"}};
        // The fifteen empty folders carry Add Folder over the limit of twenty while adding nothing
        // to the count of files, so the same tree goes direct by one button and in the background
        // by the other.
        for (int i = 0; i < 15; ++i) tree.append({QStringLiteral("pack/e%1/").arg(i, 2, 10, QLatin1Char('0')), {}});
        write_tree(local.path(), tree);
        const QByteArray folder_bytes = QFile::encodeName(pack);
        QVERIFY(write_raw_file(folder_bytes + "/caf\xe9.txt", "latin"));
        // The links cover four cases: to a file inside the pack (followed), out of the pack (left
        // out), back to a folder that holds the link (left out), and to a sibling folder
        // (followed, so its contents appear twice).
        QVERIFY(QFile::link(pack + "/sub/inner.txt", pack + "/alias.txt"));
        QVERIFY(QFile::link(local.path() + "/outside", pack + "/link_out"));
        QVERIFY(QFile::link(pack, pack + "/sub/loop"));
        QVERIFY(QFile::link(pack + "/sub", pack + "/sub_link"));
        // Opening a FIFO for reading waits until somebody writes to it, so a walk that treated it
        // as a file would hang.
        QCOMPARE(::mkfifo(folder_bytes + "/fifo", 0644), 0);
        // Locked only after the tree is written, since secret.txt could not be placed in it
        // afterwards.
        WithoutReadPermission locked(pack + "/locked", local.path());

        CommandsHarness h;
        h.create_image();
        h.take_titles();
        auto output = std::make_unique<CapturedOutput>();
        // Only the adding runs with the folder withheld. By default a failing check in the lambda
        // returns from the lambda alone, and the test function carries on after it.
        locked.during([&] {
            if (road == "files" || road == "folder") {
                ShowWatcher progress("Adding Items");
                // Add Files takes a list of paths and Add Folder a single one, so the answer has
                // to match the dialog that will ask.
                h.answer({road == "files" ? QVariant(QStringList{pack}) : QVariant(pack)});
                if (road == "files") h.handler().toolbar_addfile_click();
                else h.handler().toolbar_addfolder_click();
                QCOMPARE(progress.shown, road == "folder" ? 1 : 0);
                return;
            }
            h.select(h.root());
            QAbstractItemView* view = road == "tree" ? static_cast<QAbstractItemView*>(h.window().treeView)
                                                     : h.window().listView;
            const std::unique_ptr<QMimeData> data(local_files({pack}));
            // Five pixels above the lower edge of the viewport lies in the empty area, clear of
            // the few rows at the top.
            QVERIFY(send_drop(view->viewport(), QPoint(5, view->viewport()->height() - 5), data.get()));
        });
        // The text is read before the capture is destroyed on the next line.
        const QString logged = output->text();
        output.reset();

        QStringList expected_outline = {"pack", "pack/a.txt", "pack/alias.txt", QString::fromUtf8("pack/café.txt"),
                                        "pack/sub", "pack/sub/inner.txt", "pack/sub_link", "pack/sub_link/inner.txt"};
        for (int i = 0; i < 15; ++i) expected_outline << QStringLiteral("pack/e%1").arg(i, 2, 10, QLatin1Char('0'));
        // Where the folder could not be withheld it is walked like the others, so it belongs to
        // the outline here and not to the skipped entries below.
        if (!locked.withheld()) expected_outline << "pack/locked" << "pack/locked/secret.txt";
        expected_outline.sort();
        QCOMPARE(outline_below(h.root()), expected_outline);

        // The backslash in the name is shown doubled, so the message holds two where the disk has
        // one. The loop is told twice because the walk reaches it through sub and again through
        // sub_link.
        QStringList expected_skipped = {
            pack + "/back\\\\slash.txt: its name cannot be an entry of an image (the name holds \"\\\")",
            pack + "/fifo: a special file (FIFO)",
            pack + "/link_out: a symbolic link that leads out of the added folder",
            pack + "/sub/loop: a symbolic link back to a folder that holds it",
            pack + "/sub_link/loop: a symbolic link back to a folder that holds it"};
        if (locked.withheld()) expected_skipped << pack + "/locked: cannot be read (permission denied)";
        expected_skipped.sort();
        QCOMPARE(h.take_titles().filter("Entries Not Added").size(), 1);
        // Splits the message at its list marks; the first piece is the introduction and is
        // dropped. Both lists are sorted because a folder's entries come in no fixed order.
        QStringList skipped = h.message_text("Entries Not Added").split("\n- ").mid(1);
        skipped.sort();
        QCOMPARE(skipped, expected_skipped);
        // The log names each of them on a line of its own.
        const QString logger = road == "files" || road == "folder" ? "ActionHandler" : "ExtViews";
        for (const QString& line : expected_skipped)
            QVERIFY2(logged.contains(" - " + logger + " - WARNING - Not added: " + line + "\n"), qPrintable(logged));
        QVERIFY(h.handler().has_changes());

        // The Latin-1 name reaches its file, and the saved image holds the walk.
        const QString image = local.path() + "/walked.iso";
        h.answer({image});
        QVERIFY(h.handler().toolbar_save_click());
        QTemporaryDir scratch;
        const QMap<QString, QByteArray> saved = extract_with_7z(image, scratch.path());
        QCOMPARE(saved.value(QString::fromUtf8("pack/café.txt")), QByteArray("latin"));
        // The link is saved as a file with the contents of its target.
        QCOMPARE(saved.value("pack/alias.txt"), QByteArray("inner"));
        // The outline counts pack itself, so the sizes agree only if the extracted keys include
        // it, as "pack/". With the locked folder withheld that is 8 + 15 = 23 entries.
        QCOMPARE(saved.keys().filter("pack/").size(), expected_outline.size());
    }

    // While the GUI thread is busy making the items of a large add, the bar
    // paints itself at once on every step: the label must have painted the
    // same step by then, never an older count.
    void the_background_add_label_follows_its_bar()
    {
        QTemporaryDir local;
        constexpr int kFiles = 3000;
        QList<TreeEntry> files;
        // No slash at the end, so these are empty files and not folders.
        for (int i = 0; i < kFiles; ++i) files.append({QStringLiteral("many/f%1").arg(i), {}});
        write_tree(local.path(), files);
        CommandsHarness h;
        h.create_image();
        QList<QPair<int, QString>> bar_paints;  // the bar's value, and the label as last painted
        // The recorder is hooked in when the window is shown and belongs to the window, which
        // deletes it.
        ShowWatcher watch("Adding Items", [&bar_paints](QWidget* window) {
            new BarAndLabelPaints(static_cast<ProgressWindow*>(window), bar_paints);
        });
        h.answer({QString(local.path() + "/many")});
        h.handler().toolbar_addfolder_click();
        QCOMPARE(watch.shown, 1);
        QCOMPARE(h.item("many")->rowCount(), kFiles);

        static const QRegularExpression count("^Adding items\\.\\.\\. \\((\\d+)/(\\d+)\\)\nCurrent item: ");
        QVERIFY(!bar_paints.isEmpty());
        // Replays the recorded paints: the percentage worked out from the label's count has to
        // equal the bar's value. For "(1500/3000)" the share passed to bar_value is 1500 / 3000 *
        // 100 = 50.
        for (const auto& [value, label] : bar_paints) {
            const QRegularExpressionMatch match = count.match(label);
            // A label without a count, or one not painted yet, stands for 0, so the bar may show
            // nothing but 0 beside it. The division is done in doubles; whole numbers would give 0
            // until the last file.
            const int shown_by_label =
                match.hasMatch() ? *ProgressWindow::bar_value(match.captured(1).toDouble() / match.captured(2).toDouble() * 100)
                                 : 0;
            QVERIFY2(value == shown_by_label, qPrintable(QStringLiteral("the bar painted %1% beside \"%2\"").arg(value).arg(label)));
        }
        // Matching pairs alone would also be met by a bar that stopped halfway, so the last paint
        // has to be the full one.
        QCOMPARE(bar_paints.last().first, 100);
    }

    void cancelled_background_add_keeps_what_arrived()
    {
        QTemporaryDir local;
        write_tree(local.path(), numbered_files("big/", 200));
        CommandsHarness h;
        h.create_image();
        // Clicks as soon as the window shows. How many items are there by then depends on timing,
        // so "big" may be null and the checks below are tied to whether it exists.
        ShowWatcher cancel("Adding Items", [](QWidget* window) {
            window->findChild<QAbstractButton*>()->click();  // the Cancel button
        });
        h.answer({QString(local.path() + "/big")});
        h.handler().toolbar_addfolder_click();
        QCOMPARE(cancel.shown, 1);
        const QStandardItem* big = h.item("big");
        // Whatever arrived before the stop stays, counts as a change, shows
        // in the list at once and is told.
        QCOMPARE(h.handler().has_changes(), big != nullptr);
        QCOMPARE(h.window().listView->model->rowCount(), big ? 1 : 0);
        const QStringList titles = h.take_titles();
        QVERIFY(titles.filter("Error").isEmpty());
        // The notice has to appear exactly when something was kept; a cancel that left nothing
        // behind stays silent.
        QCOMPARE(titles.contains("Notice"), big != nullptr);
        if (big)
            QVERIFY2(h.message_text("Notice").startsWith("Add operation cancelled: "), qPrintable(h.message_text("Notice")));
    }

    void closing_the_main_window_stops_a_running_add()
    {
        QTemporaryDir local;
        write_tree(local.path(), numbered_files("big/", 300));
        CommandsHarness h;
        h.create_image();
        bool closed = false;
        // Runs inside the click on Add Folder further down, so the window is closed while the add
        // is still going on.
        ShowWatcher close_window("Adding Items", [&h, &closed](QWidget*) {
            // Marks the document as changed so that closing has to ask; the answer for that
            // question is queued right after.
            h.handler().set_changes_state(true);
            h.answer({QMessageBox::Yes});  // drop the changes
            closed = h.window().close();
            QVERIFY(!h.handler().is_busy());  // the worker was stopped and waited for
        });
        h.answer({QString(local.path() + "/big")});
        h.handler().toolbar_addfolder_click();
        QVERIFY(closed);
        QVERIFY(!h.window().isVisible());
        // The exact list shows that the stopped add opens no notice or error of its own after the
        // window has closed.
        QCOMPARE(h.take_titles(), QStringList({"Select Folder", "Close ISO Image"}));
    }

    void create_folder_names_and_place()
    {
        CommandsHarness h;
        h.create_image();
        h.answer({QVariant()});  // cancelled
        h.handler().toolbar_createfolder_click();
        h.answer({QString("NewFolder")});
        h.handler().toolbar_createfolder_click();
        QStandardItem* folder = h.item("NewFolder");
        QVERIFY(folder);
        // For a folder created here the path role holds its place in the image, as it has none on
        // disk.
        QCOMPARE(folder->data(ITEM_PATH_ROLE).toString(), QString("/NewFolder"));
        QCOMPARE(folder->data(ITEM_ORIGIN_ROLE).toString(), QString("added"));
        QVERIFY(folder->data(ITEM_CREATED_ROLE).toBool());
        QVERIFY(h.handler().has_changes());
        h.take_titles();

        // The character U+20AC takes three bytes in UTF-8, so 86 of them make 258 while 85 make
        // 255, the longest name accepted further down. The limit is thus in bytes, not characters.
        const QList<QPair<QString, QString>> refused = {
            {"NEWFOLDER", "Duplicate Name"},
            {"a/b", "Invalid Folder Name"},      {"a\\b", "Invalid Folder Name"},
            {".", "Invalid Folder Name"},        {"..", "Invalid Folder Name"},
            {"   ", "Invalid Folder Name"},       {QString(86, QChar(0x20AC)), "Invalid Folder Name"},  // 258 bytes
        };
        for (const auto& [name, title] : refused) {
            h.answer({name});
            h.handler().toolbar_createfolder_click();
            // One question and one refusal: the handler does not ask for another name by itself.
            QCOMPARE(h.take_titles(), QStringList({"Create New Folder", title}));
        }
        // Also shows that the cancelled dialog at the start created nothing.
        QCOMPARE(h.root()->rowCount(), 1);

        // Inside the selected folder, the name exactly as typed.
        h.select(folder);
        h.answer({QString(" Sub ")});
        h.handler().toolbar_createfolder_click();
        QCOMPARE(h.item("NewFolder/ Sub ")->data(ITEM_PATH_ROLE).toString(), QString("/NewFolder/ Sub "));
        // NewFolder is still the place for new folders after the one before was created in it, so
        // no new selection is needed.
        const QString longest = QString(85, QChar(0x20AC));  // 255 bytes
        h.answer({longest});
        h.handler().toolbar_createfolder_click();
        QVERIFY(h.item("NewFolder/" + longest));
    }

    void delete_from_tree_and_list()
    {
        CommandsHarness h;
        h.create_image();
        for (const char* name : {"A", "B", "C"}) {
            // Without a selection each folder goes to the root, which makes the three siblings in
            // the order A, B, C.
            h.clear_selection();
            h.answer({QString(name)});
            h.handler().toolbar_createfolder_click();
        }
        // Clears the mark left by creating the folders, so that has_changes() further down speaks
        // for the deletion alone.
        h.handler().set_changes_state(false);
        h.take_titles();

        h.clear_selection();
        // With nothing selected the user is told so; with the root selected nothing happens at
        // all, not even a question.
        h.handler().toolbar_delete_click();
        QCOMPARE(h.take_titles(), QStringList({"Notice"}));
        h.select(h.root());
        h.handler().toolbar_delete_click();
        QVERIFY(h.take_titles().isEmpty());

        // The middle one: the next sibling becomes current. Declining keeps it.
        h.select(h.item("B"));
        h.answer({QMessageBox::No});
        h.handler().toolbar_delete_click();
        QVERIFY(h.item("B"));
        QVERIFY(!h.handler().has_changes());
        // B is not selected again: declining has to leave the selection where it was.
        h.answer({QMessageBox::Yes});
        h.handler().toolbar_delete_click();
        QCOMPARE(CommandsHarness::child_names(h.root()), QStringList({"A", "C"}));
        QCOMPARE(h.window().treeView->currentIndex(), h.window().treeView->model->indexFromItem(h.item("C")));
        QVERIFY(h.handler().has_changes());

        // The last one: the previous sibling. An only child: its parent.
        h.answer({QMessageBox::Yes});
        // Acts on C, which became current through the deletion before it. The next round then
        // takes A in the same way and ends at the root.
        h.handler().toolbar_delete_click();
        QCOMPARE(h.window().treeView->currentIndex(), h.window().treeView->model->indexFromItem(h.item("A")));
        h.answer({QMessageBox::Yes});
        h.handler().toolbar_delete_click();
        QCOMPARE(h.window().treeView->currentIndex(), h.window().treeView->model->indexFromItem(h.root()));

        // List road: the entry selected in the list goes; the list is rebuilt.
        for (const char* name : {"X", "Y"}) {
            h.answer({QString(name)});
            h.handler().toolbar_createfolder_click();
        }
        // Selecting the root fills the list with X and Y; making the first row current then
        // selects X in the list.
        h.select(h.root());
        ExtListView* list = h.window().listView;
        list->setCurrentIndex(list->model->index(0, 0));
        h.take_titles();
        h.answer({QMessageBox::Yes});
        h.handler().toolbar_delete_click();
        QCOMPARE(h.take_titles(), QStringList({"Confirm Delete"}));
        QCOMPARE(CommandsHarness::child_names(h.root()), QStringList({"Y"}));
        QCOMPARE(list->model->rowCount(), 1);
    }

    // The list shows one DOCS while the tree's current item has moved on
    // (as Ctrl and an arrow key move it, without selecting): the entry
    // selected in the list still stands for its own folder, not for a
    // folder of the same name elsewhere.
    void delete_removes_exactly_the_entry_selected_in_the_list_by_button_and_by_key()
    {
        CommandsHarness h;
        h.create_image();
        // Parents stand before their children, because a folder has to exist before it can be
        // selected to take another.
        for (const char* path : {"A", "B", "C", "A/DOCS", "B/DOCS"}) {
            const QString names = QString::fromLatin1(path);
            // The first section of "A/DOCS" is A, the folder to select, and the last is DOCS, the
            // name to type. A path without a slash goes to the root.
            h.select(names.contains('/') ? h.item(names.section('/', 0, 0)) : h.root());
            h.answer({names.section('/', -1)});
            h.handler().toolbar_createfolder_click();
        }
        h.handler().set_changes_state(false);
        h.take_titles();
        QTreeView* tree = h.window().treeView;
        ExtListView* list = h.window().listView;
        // The order matters: selecting the folder fills the list, then the tree's current item
        // moves away, and the entry in the list is chosen last.
        const auto show_in_list_with_tree_current_at = [&](const QString& shown, const QString& current) {
            h.select(h.item(shown));
            // NoUpdate moves the current item but leaves the selection on the shown folder, so the
            // list keeps its contents.
            tree->selectionModel()->setCurrentIndex(h.item(current)->index(), QItemSelectionModel::NoUpdate);
            list->setCurrentIndex(list->model->index(0, 0));
            QCOMPARE(list->model->item(0)->text(), QString("DOCS"));
        };

        // The button, with the tree's current item on the other folder.
        show_in_list_with_tree_current_at("A", "B");
        h.answer({QMessageBox::Yes});
        h.window().deleteButton->click();
        QCOMPARE(h.take_titles(), QStringList({"Confirm Delete"}));
        QVERIFY(!h.item("A/DOCS"));
        // A deletion that went by the tree's current item and the name would have taken this one.
        QVERIFY(h.item("B/DOCS"));
        QVERIFY(h.handler().has_changes());
        QCOMPARE(list->model->rowCount(), 0);  // A shown again, now empty

        // The key, through the window's own Delete shortcut, with the tree's
        // current item on a folder without a DOCS.
        h.handler().set_changes_state(false);
        show_in_list_with_tree_current_at("B", "C");
        // A shortcut fires only in an active window, so the test waits for that before it sends
        // the key.
        h.window().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&h.window()));
        list->setFocus();
        h.answer({QMessageBox::Yes});
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(h.take_titles(), QStringList({"Confirm Delete"}));
        QVERIFY(!h.item("B/DOCS"));
        // The folders themselves have to stay, C included, although it was the tree's current item
        // when the key was pressed.
        QCOMPARE(CommandsHarness::child_names(h.root()), QStringList({"A", "B", "C"}));
        QVERIFY(h.handler().has_changes());
        QCOMPARE(list->model->rowCount(), 0);
    }
};

// Supplies main() with an application object and runs the slots. The moc file is included below
// because a class with Q_OBJECT defined in a .cpp file needs its generated code in the same unit.
QTEST_MAIN(EditTest)
#include "commands_edit_test.moc"
