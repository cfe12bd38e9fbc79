// The tree and the list over the document: adding local files and folders,
// drag and drop, mirroring, double clicks, the Delete key and tooltips.
#include "UiTestSupport.h"

#include "commands/ActionHandler.h"

#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QToolTip>
#include <QtTest>

namespace {

// Makes an empty file together with its missing parent folders, so a test can name a deep path in
// one call. A failed QVERIFY here returns from touch itself, not from the test that called it.
void touch(const QString& path)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    // Opening for writing creates the file or cuts an old one to zero bytes; the destructor closes
    // it.
    QVERIFY(file.open(QIODevice::WriteOnly));
}

// The texts of a subtree in pre-order, indented by depth.
void collect(const QStandardItem* item, int depth, QStringList& out)
{
    // The starting item is not listed itself: its children are at depth 0, its grandchildren at
    // depth 1. In added_folder_brings_everything_beneath_it_folders_first, leaf.bin lies at depth
    // 2 below pack and comes out behind four spaces.
    for (int row = 0; row < item->rowCount(); ++row) {
        const QStandardItem* child = item->child(row);
        out << QString(depth * 2, ' ') + child->text();
        collect(child, depth + 1, out);
    }
}

QStringList outline_of(const QStandardItem* item)
{
    QStringList lines;
    collect(item, 0, lines);
    return lines;
}

// Reads the changed state from where the user sees it, the window title, so a check on it covers
// the flag and the title update together.
bool marked_changed(const QMainWindow& window)
{
    return window.windowTitle().endsWith(" *");
}

// The Delete key as the list itself receives it. The window's Delete
// shortcut would take the key first, so these tests take its shortcut away
// (the commands' tests press the key with the shortcut in place).
void press_delete(QWidget* widget)
{
    // sendEvent delivers at once, so the event may live on the stack, and the list has dealt with
    // the key, scripted answers included, when this function returns.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
}

}  // namespace

// Each test gets its own window, temporary folder and scripted dialogs from init() and loses them
// in cleanup(), so no test sees the files, answers or document of another.
class ItemViewsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestWindow> window;
    // Stands in for the message boxes: a test queues answers in it and afterwards reads which
    // dialogs were shown.
    std::unique_ptr<ScriptedDialogsScope> scripted;
    std::unique_ptr<QTemporaryDir> disk;
    // The two views belong to the window. These pointers are set by init() and dangle once
    // cleanup() has destroyed it.
    ExtTreeView* tree = nullptr;
    ExtListView* list = nullptr;

    // Joins the text only: nothing is created, and a ".." in the relative part stays in the
    // result, which the normalising test relies on.
    QString local(const QString& relative) const { return disk->filePath(relative); }
    // The point is in viewport coordinates, as the event helpers expect. An item under a collapsed
    // parent has no visible rectangle, so tests expand the tree before they aim at it.
    QPoint centre_of(QAbstractItemView* view, const QStandardItem* item) const
    {
        return view->visualRect(item->index()).center();
    }
    // Five pixels in from the bottom left corner. This hits no item as long as the rows do not
    // fill the view, which holds for the handful of entries used here.
    QPoint empty_space(QAbstractItemView* view) const
    {
        return QPoint(5, view->viewport()->height() - 5);
    }
    // The record grows through the whole test and is not emptied between steps, so an expected
    // list has to name the earlier dialogs too.
    QStringList shown_titles() const
    {
        QStringList titles;
        for (const auto& shown : scripted->dialogs->shown) titles << shown.title;
        return titles;
    }

private slots:
    void init()
    {
        // The scripted dialogs come first and go last, so they cover the whole life of the window.
        scripted = std::make_unique<ScriptedDialogsScope>();
        disk = std::make_unique<QTemporaryDir>();
        window = std::make_unique<TestWindow>();
        // With the shortcut gone, Delete reaches the list's own key handling, which is what
        // press_delete() is meant to exercise.
        window->actionDelete->setShortcut(QKeySequence());
        tree = window->treeView;
        list = window->listView;
        // Item rectangles, mouse clicks and drop positions need views that have been laid out, so
        // the window must really be on the screen before a test starts.
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void cleanup()
    {
        // The window goes before the folder, so the files its document refers to outlive it.
        window.reset();
        disk.reset();
        scripted.reset();
    }

    // ---- adding from disk ----------------------------------------------------------------

    void added_file_carries_its_normalised_local_path()
    {
        touch(local("a.txt"));
        QStandardItem* root = start_document(*tree);
        // No docs folder was made, so the ".." has to be resolved in the text of the path; the
        // stored path and the tooltip must both show the short form.
        tree->add_to_tree(root, local("docs/../a.txt"));
        const QStandardItem* item = root->child(0);
        QCOMPARE(item->text(), QString("a.txt"));
        QCOMPARE(item->data(ITEM_KIND_ROLE).toString(), QString("file"));
        QCOMPARE(item->data(ITEM_PATH_ROLE).toString(), local("a.txt"));
        QCOMPARE(item->data(ITEM_TOOLTIP_ROLE).toString(),
                 "Name: a.txt\nType: txt\nPath: " + local("a.txt"));
        QCOMPARE(item->data(ITEM_ORIGIN_ROLE).toString(), QString("added"));
        // An item from the disk has a source path but no target path yet.
        QVERIFY(!item->data(ITEM_TARGET_PATH_ROLE).isValid());
    }

    void added_folder_brings_everything_beneath_it_folders_first()
    {
        // A dot file counts as hidden on Unix and is left out by a default QDir listing, so this
        // checks that the walk asks for hidden entries.
        touch(local("pack/.hidden"));
        touch(local("pack/sub/deep/leaf.bin"));
        QVERIFY(QDir().mkpath(local("pack/empty")));
        QStandardItem* root = start_document(*tree);
        // With the closing slash, the part after the last separator is empty; the item must be
        // named "pack" all the same.
        tree->add_to_tree(root, local("pack/"));

        const QStandardItem* pack = root->child(0);
        QCOMPARE(pack->text(), QString("pack"));
        QCOMPARE(pack->data(ITEM_KIND_ROLE).toString(), QString("folder"));
        QStringList outline = outline_of(pack);
        // Five entries: .hidden, empty, sub, deep and leaf.bin. The empty folder counts although
        // it holds nothing.
        QCOMPARE(outline.size(), 5);
        QVERIFY(outline.contains(".hidden"));
        QVERIFY(outline.contains("empty"));
        const int sub = int(outline.indexOf("sub"));
        // The outline is in pre-order, so the three lines from "sub" on are that folder with its
        // whole chain. The checks leave open where .hidden and empty stand beside it.
        QCOMPARE(outline.mid(sub, 3), (QStringList{"sub", "  deep", "    leaf.bin"}));
    }

    void folder_walk_stays_inside_and_stops_at_link_loops()
    {
        touch(local("outside/secret.txt"));
        touch(local("pack/inner/file.txt"));
        // QFile::link takes the target first and the name of the link second. The first two links
        // lead out of pack and must bring in nothing, neither a folder nor a single file.
        QVERIFY(QFile::link(local("outside"), local("pack/to_outside_dir")));
        QVERIFY(QFile::link(local("outside/secret.txt"), local("pack/to_outside_file")));
        // This link leads back to the added folder itself; following it would walk
        // pack/inner/loop/inner/loop without end.
        QVERIFY(QFile::link(local("pack"), local("pack/inner/loop")));
        // The one link that is kept: its target lies inside pack, and the entry takes the name of
        // the link, not of the file.
        QVERIFY(QFile::link(local("pack/inner/file.txt"), local("pack/alias.txt")));
        QVERIFY(QFile::link(local("nowhere"), local("pack/dangling")));

        QStandardItem* root = start_document(*tree);
        tree->add_to_tree(root, local("pack"));
        QStringList outline = outline_of(root->child(0));
        // A folder listing has no order to rely on here, so the lines are sorted. A space sorts
        // before letters, which puts the indented file.txt ahead of its own parent, inner.
        outline.sort();
        QCOMPARE(outline, (QStringList{"  file.txt", "alias.txt", "inner"}));
    }

    // Links inside the added folder that lead to one of its folders add what
    // they lead to, but each folder is followed through a link once at most:
    // twenty levels of two links each to the next level would otherwise add
    // about two million entries.
    void links_inside_the_folder_never_multiply_its_contents()
    {
        constexpr int kLevels = 20;
        // Level 0 links twice to level 1, level 1 twice to level 2, and so on; the last level has
        // no links. All the levels are also plain folders side by side in fan.
        for (int level = 0; level < kLevels; ++level) {
            const QString here = local(QStringLiteral("fan/level%1").arg(level));
            touch(here + "/file.txt");
            if (level + 1 < kLevels) {
                const QString next = local(QStringLiteral("fan/level%1").arg(level + 1));
                // The next level must exist before it is linked to, as touch() makes it only in
                // the following round.
                QVERIFY(QDir().mkpath(next));
                QVERIFY(QFile::link(next, here + "/a"));
                QVERIFY(QFile::link(next, here + "/b"));
            }
        }
        QStandardItem* root = start_document(*tree);
        tree->add_to_tree(root, local("fan"));
        const QStringList outline = outline_of(root->child(0));
        // Twenty files where they lie plus nineteen reached through a link, since nothing links to
        // level 0: 39. The filter matches substrings, so the indentation does not matter.
        QCOMPARE(outline.filter("file.txt").size(), 2 * kLevels - 1);  // each level where it lies, and once more
        // The bound is 200 lines: ample for 39 files and the folders that hold them, far below
        // what following all the links would give.
        QVERIFY(outline.size() < 10 * kLevels);
    }

    void invalid_names_are_refused()
    {
        // On Unix a backslash is an ordinary character in a file name, so such a file can exist on
        // the disk although the document refuses it.
        touch(local("back\\slash.txt"));
        QStandardItem* root = start_document(*tree);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, tree->add_to_tree(root, local("back\\slash.txt")));
        // The root of the file system has no last path component, so there is no name to give the
        // item.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, tree->add_to_tree(root, "/"));
        QCOMPARE(root->rowCount(), 0);

        std::unique_ptr<QMimeData> files(local_files({local("back\\slash.txt")}));
        // The same refusal by way of a drop: add_to_tree() throws, while the drop turns the error
        // into a dialog, counts as accepted and leaves the document unmarked.
        QVERIFY(send_drop(tree->viewport(), empty_space(tree), files.get()));
        QCOMPARE(root->rowCount(), 0);
        QCOMPARE(shown_titles(), QStringList{"Invalid Name"});
        QVERIFY(!marked_changed(*window));
    }

    // ---- tree drag and drop ----------------------------------------------------------------------

    void tree_refuses_drags_without_a_document_or_without_urls()
    {
        // The file "x" is not created: whether a drag is welcome depends on the document and the
        // kind of data, not on what is on the disk.
        std::unique_ptr<QMimeData> files(local_files({local("x")}));
        QVERIFY(!send_drag_enter(tree->viewport(), {5, 5}, files.get()));
        start_document(*tree);
        // The same data at the same point, now accepted: the document alone makes the difference.
        QVERIFY(send_drag_enter(tree->viewport(), {5, 5}, files.get()));
        QMimeData text;
        text.setText("not a file");
        QVERIFY(!send_drag_enter(tree->viewport(), {5, 5}, &text));
    }

    void tree_accepts_drags_over_folders_the_root_and_empty_space_only()
    {
        QStandardItem* root = start_document(*tree);
        QStandardItem* docs = add_image_entry(root, "DOCS", true, "/DOCS");
        QStandardItem* file = add_image_entry(root, "A.TXT;1", false, "/A.TXT;1");
        // Without this, DOCS and A.TXT;1 would have no rectangle to point at.
        tree->expandAll();
        std::unique_ptr<QMimeData> files(local_files({local("x")}));
        QVERIFY(send_drag_move(tree->viewport(), centre_of(tree, root), files.get()));
        QVERIFY(send_drag_move(tree->viewport(), centre_of(tree, docs), files.get()));
        QVERIFY(send_drag_move(tree->viewport(), empty_space(tree), files.get()));
        // A file cannot hold entries, so the pointer shows a refusal over it. A drop that is
        // delivered there all the same is handled, as the next test shows.
        QVERIFY(!send_drag_move(tree->viewport(), centre_of(tree, file), files.get()));
    }

    void tree_drop_goes_into_the_folder_under_the_pointer()
    {
        touch(local("one/a.txt"));
        touch(local("two/b.txt"));
        touch(local("three/c.txt"));
        QStandardItem* root = start_document(*tree);
        QStandardItem* docs = add_image_entry(root, "DOCS", true, "/DOCS");
        QStandardItem* file = add_image_entry(docs, "F.TXT;1", false, "/DOCS/F.TXT;1");
        tree->expandAll();
        // The list is pointed at the root by hand, without a selection in the tree, so it can be
        // seen which drops refresh it.
        list->update_list_view_from_tree(root->index());

        std::unique_ptr<QMimeData> a(local_files({local("one/a.txt")}));
        QVERIFY(send_drop(tree->viewport(), centre_of(tree, docs), a.get()));
        std::unique_ptr<QMimeData> b(local_files({local("two/b.txt")}));
        // F.TXT;1 is a file, so the drop goes to the folder that holds it, DOCS. The position is
        // worked out after the first drop, which has already added a row.
        QVERIFY(send_drop(tree->viewport(), centre_of(tree, file), b.get()));
        QCOMPARE(row_texts(*list->model), QStringList{"DOCS"});  // the list shows the root, not DOCS
        std::unique_ptr<QMimeData> c(local_files({local("three/c.txt")}));
        // Empty space stands for the root.
        QVERIFY(send_drop(tree->viewport(), empty_space(tree), c.get()));

        QCOMPARE(child_texts(docs), (QStringList{"F.TXT;1", "a.txt", "b.txt"}));
        QCOMPARE(child_texts(root), (QStringList{"DOCS", "c.txt"}));
        QVERIFY(marked_changed(*window));
        // A drop into the folder the list shows: the list shows it as it now is.
        QCOMPARE(row_texts(*list->model), (QStringList{"DOCS", "c.txt"}));
    }

    void tree_drop_refuses_duplicates_ignoring_case_and_goes_on()
    {
        touch(local("one/README.TXT"));
        touch(local("two/readme.txt"));
        touch(local("three/docs/x"));
        touch(local("four/new.txt"));
        QStandardItem* root = start_document(*tree);
        // DOCS is a file here while the dropped docs is a folder: names clash whatever the kinds
        // of the two entries.
        add_image_entry(root, "DOCS", false, "/DOCS");

        // Taken in order: README.TXT is added, readme.txt clashes with the one just added, docs
        // clashes with DOCS, and new.txt still gets in after two refusals. The sources lie in
        // separate folders, so the names also fit on a disk that ignores case.
        std::unique_ptr<QMimeData> files(local_files(
            {local("one/README.TXT"), local("two/readme.txt"), local("three/docs"), local("four/new.txt")}));
        QVERIFY(send_drop(tree->viewport(), empty_space(tree), files.get()));
        QCOMPARE(child_texts(root), (QStringList{"DOCS", "README.TXT", "new.txt"}));
        QCOMPARE(shown_titles(), (QStringList{"Duplicate Item", "Duplicate Item"}));
        // The message names the dropped file as it is spelled on the disk, not the entry it
        // clashed with.
        QCOMPARE(scripted->dialogs->shown.first().text,
                 QString("An item named 'readme.txt' already exists in this location.\n\n"
                         "Please try one of the following:\n- Choose a different name\n"
                         "- Select a different destination folder\n- Remove the existing item first"));
        QVERIFY(marked_changed(*window));
        // Adding to the root does not open it.
        QVERIFY(!tree->isExpanded(root->index()));
    }

    void a_drop_that_adds_nothing_is_accepted_and_changes_nothing()
    {
        touch(local("one/DOCS"));
        QStandardItem* root = start_document(*tree);
        add_image_entry(root, "DOCS", true, "/DOCS");
        std::unique_ptr<QMimeData> files(local_files({local("one/DOCS")}));
        // True although the only file is refused as a duplicate: the drop was handled. The changed
        // mark and the Save button follow from entries really added, not from the drop as such.
        QVERIFY(send_drop(tree->viewport(), empty_space(tree), files.get()));
        QCOMPARE(root->rowCount(), 1);
        QVERIFY(!marked_changed(*window));
        QVERIFY(!window->saveButton->isEnabled());
    }

    // ---- tree clicks and tooltips -------------------------------------------------------------------

    void double_click_opens_and_closes_folders_only()
    {
        QStandardItem* root = start_document(*tree);
        QStandardItem* docs = add_image_entry(root, "DOCS", true, "/DOCS");
        add_image_entry(docs, "F.TXT;1", false, "/DOCS/F.TXT;1");
        QStandardItem* file = add_image_entry(root, "A.TXT;1", false, "/A.TXT;1");
        // Only the root is opened, so DOCS starts closed and the first double click has something
        // to open.
        tree->expand(root->index());

        // One double click must toggle exactly once. If QTreeView's own expanding and a second
        // toggle both ran, they would cancel out and the folder would stay closed.
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, centre_of(tree, docs));
        QVERIFY(tree->isExpanded(docs->index()));
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, centre_of(tree, docs));
        QVERIFY(!tree->isExpanded(docs->index()));
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, centre_of(tree, file));
        QVERIFY(!tree->isExpanded(file->index()));
    }

    void hovering_shows_the_tooltip_text_as_plain_text()
    {
        QStandardItem* root = start_document(*tree);
        QStandardItem* odd = add_image_entry(root, "<b>BOLD</b>", false, "/<b>BOLD</b>");
        tree->expand(root->index());
        // The casts give both pointers one type, without which the braced list could not be
        // deduced. The tree takes its turn first, and the list is filled only when its own comes.
        for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(tree), static_cast<QAbstractItemView*>(list)}) {
            if (view == list) list->update_list_view_from_tree(root->index());
            const QStandardItemModel* model = view == list ? list->model : tree->model;
            // The list holds copies of its own, so its item is looked up in its own model; the
            // expected text still comes from the tree item.
            const QStandardItem* item = view == list ? model->item(0) : odd;
            const QPoint pos = centre_of(view, item);
            // The help event is sent straight to the viewport, which spares the wait for the hover
            // delay. It carries the point in viewport and in screen coordinates.
            QHelpEvent over(QEvent::ToolTip, pos, view->viewport()->mapToGlobal(pos));
            QCoreApplication::sendEvent(view->viewport(), &over);
            QTRY_VERIFY(QToolTip::isVisible());
            // The name looks like markup, and QToolTip would show it as bold text if it were
            // handed over as it is, so the shown text is compared with its plain_tooltip() form.
            QCOMPARE(QToolTip::text(), plain_tooltip(odd->data(ITEM_TOOLTIP_ROLE).toString()));

            const QPoint nowhere = empty_space(view);
            QHelpEvent away(QEvent::ToolTip, nowhere, view->viewport()->mapToGlobal(nowhere));
            QCoreApplication::sendEvent(view->viewport(), &away);
            // Hiding may take a moment, so this waits; it also makes sure the next view starts
            // with no tooltip on the screen.
            QTRY_VERIFY(!QToolTip::isVisible());
        }
    }

    void root_item_is_forgotten_when_the_document_is_emptied()
    {
        start_document(*tree);
        // clear() deletes the items, so a root_item left as it was would point to freed memory.
        tree->model->clear();
        QVERIFY(tree->root_item == nullptr);
    }

    // ---- list mirroring and double click -----------------------------------------------------------------

    void list_mirrors_the_children_of_a_tree_item()
    {
        QStandardItem* root = start_document(*tree);
        QStandardItem* docs = add_image_entry(root, "DOCS", true, "/DOCS");
        add_image_entry(docs, "Z.TXT;1", false, "/DOCS/Z.TXT;1");
        add_image_entry(docs, "A.TXT;1", false, "/DOCS/A.TXT;1");
        QStandardItem* empty = add_image_entry(root, "EMPTY", true, "/EMPTY");
        QStandardItem* file = add_image_entry(root, "F.TXT;1", false, "/F.TXT;1");
        // Set by hand so that there is a target path the copy could wrongly pick up.
        docs->child(0)->setData("/target", ITEM_TARGET_PATH_ROLE);

        list->update_list_view_from_tree(docs->index());
        // Z before A: the list keeps the order of the tree and does not sort.
        QCOMPARE(row_texts(*list->model), (QStringList{"Z.TXT;1", "A.TXT;1"}));
        const QStandardItem* copy = list->model->item(0);
        QCOMPARE(copy->data(ITEM_KIND_ROLE).toString(), QString("file"));
        QCOMPARE(copy->data(ITEM_PATH_ROLE).toString(), QString("/DOCS/Z.TXT;1"));
        QCOMPARE(copy->data(ITEM_TOOLTIP_ROLE), docs->child(0)->data(ITEM_TOOLTIP_ROLE));
        // The copy takes text, kind, path and tooltip; origin and target path stay with the tree
        // item.
        QVERIFY(!copy->data(ITEM_ORIGIN_ROLE).isValid());
        QVERIFY(!copy->data(ITEM_TARGET_PATH_ROLE).isValid());

        list->update_list_view_from_tree(root->index());
        QCOMPARE(row_texts(*list->model), (QStringList{"DOCS", "EMPTY", "F.TXT;1"}));
        // An empty folder, a file and an invalid index have no children to show. The list is
        // filled from the root before each one, so a count of 0 proves that the old rows were
        // removed.
        for (const QModelIndex& nothing : {empty->index(), file->index(), QModelIndex()}) {
            list->update_list_view_from_tree(root->index());
            list->update_list_view_from_tree(nothing);
            QCOMPARE(list->model->rowCount(), 0);
        }
    }

    void list_double_click_opens_the_folder_in_the_tree()
    {
        QStandardItem* root = start_document(*tree);
        QStandardItem* docs = add_image_entry(root, "DOCS", true, "/DOCS");
        add_image_entry(docs, "IN.TXT;1", false, "/DOCS/IN.TXT;1");
        add_image_entry(root, "F.TXT;1", false, "/F.TXT;1");
        // Making the root current fills the list through the selection, as a user's click would.
        tree->setCurrentIndex(root->index());
        QCOMPARE(row_texts(*list->model), (QStringList{"DOCS", "F.TXT;1"}));

        // Row 1 is the file: a double click on it leaves the tree and the list as they are.
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre_of(list, list->model->item(1)));
        QCOMPARE(tree->currentIndex(), root->index());
        QCOMPARE(row_texts(*list->model), (QStringList{"DOCS", "F.TXT;1"}));

        // Row 0 is the folder. The tree moves to it and opens it, and that change of the current
        // item refills the list.
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre_of(list, list->model->item(0)));
        QCOMPARE(tree->currentIndex(), docs->index());
        QVERIFY(tree->isExpanded(docs->index()));
        QCOMPARE(row_texts(*list->model), QStringList{"IN.TXT;1"});
    }

    void tree_selection_is_mirrored_and_a_cleared_selection_keeps_the_list()
    {
        QStandardItem* root = start_document(*tree);
        QStandardItem* docs = add_image_entry(root, "DOCS", true, "/DOCS");
        add_image_entry(docs, "IN.TXT;1", false, "/DOCS/IN.TXT;1");
        QStandardItem* file = add_image_entry(root, "F.TXT;1", false, "/F.TXT;1");

        tree->setCurrentIndex(docs->index());
        QCOMPARE(row_texts(*list->model), QStringList{"IN.TXT;1"});
        // Clearing leaves the tree with nothing selected, which is no request to show something
        // else, so the rows stay. Selecting a file afterwards does empty the list.
        tree->selectionModel()->clearSelection();
        QCOMPARE(row_texts(*list->model), QStringList{"IN.TXT;1"});
        tree->setCurrentIndex(file->index());
        QCOMPARE(list->model->rowCount(), 0);
        tree->setCurrentIndex(root->index());
        QCOMPARE(row_texts(*list->model), (QStringList{"DOCS", "F.TXT;1"}));
    }

    void list_of_a_removed_folder_is_emptied()
    {
        QStandardItem* root = start_document(*tree);
        QStandardItem* docs = add_image_entry(root, "DOCS", true, "/DOCS");
        QStandardItem* sub = add_image_entry(docs, "SUB", true, "/DOCS/SUB");
        add_image_entry(sub, "IN.TXT;1", false, "/DOCS/SUB/IN.TXT;1");
        add_image_entry(root, "KEEP", true, "/KEEP");

        list->update_list_view_from_tree(sub->index());
        // The rows are DOCS at 0 and KEEP at 1.
        root->removeRow(1);  // another folder: the list stays
        QCOMPARE(row_texts(*list->model), QStringList{"IN.TXT;1"});
        // Deletes docs and, with it, sub, whose children the list shows. Neither pointer may be
        // used after this line.
        root->removeRow(docs->row());  // an ancestor of the mirrored folder
        QCOMPARE(list->model->rowCount(), 0);
    }

    // ---- the Delete key ------------------------------------------------------------------------------

    void delete_key_asks_and_removes_exactly_the_selected_entries()
    {
        QStandardItem* root = start_document(*tree);
        QStandardItem* one = add_image_entry(root, "ONE", true, "/ONE");
        QStandardItem* two = add_image_entry(root, "TWO", true, "/TWO");
        // The same local file dropped into both folders: two items, one path.
        add_image_entry(one, "same.txt", false, "/home/me/same.txt");
        add_image_entry(one, "other.txt", false, "/home/me/other.txt");
        add_image_entry(two, "same.txt", false, "/home/me/same.txt");
        tree->setCurrentIndex(one->index());
        // Row 0 is the same.txt in ONE. Its twin in TWO has an equal path, so finding the item by
        // path alone could remove the wrong one or both.
        list->setCurrentIndex(list->model->index(0, 0));

        // One queued answer per dialog. After a No the document, its mark and the list's selection
        // are untouched, so the second press needs no new selection.
        scripted->dialogs->answers = {QMessageBox::No};
        press_delete(list);
        QCOMPARE(shown_titles(), QStringList{"Confirm Delete"});
        QCOMPARE(child_texts(one), (QStringList{"same.txt", "other.txt"}));
        QVERIFY(!marked_changed(*window));

        scripted->dialogs->answers = {QMessageBox::Yes};
        press_delete(list);
        QCOMPARE(child_texts(one), QStringList{"other.txt"});
        QCOMPARE(child_texts(two), QStringList{"same.txt"});
        QCOMPARE(row_texts(*list->model), QStringList{"other.txt"});
        QVERIFY(marked_changed(*window));
        // The list is rebuilt after the deletion, yet the tree stays on the folder the user was
        // in.
        QCOMPARE(tree->currentIndex(), one->index());
    }

    void delete_key_on_an_entry_whose_item_left_the_document_only_refreshes_the_list()
    {
        QStandardItem* root = start_document(*tree);
        QStandardItem* one = add_image_entry(root, "ONE", true, "/ONE");
        add_image_entry(one, "gone.txt", false, "/home/me/gone.txt");
        add_image_entry(one, "kept.txt", false, "/home/me/kept.txt");
        tree->setCurrentIndex(one->index());
        // Taking out a child does not refresh the list, unlike removing the mirrored folder
        // itself; the list still shows gone.txt in row 0.
        one->removeRow(0);  // left the document behind the list's back

        list->setCurrentIndex(list->model->index(0, 0));
        // There is no item left to delete, so no question is asked and nothing is marked; the list
        // just catches up. The neighbour kept.txt, now first in the folder, must survive.
        press_delete(list);
        QVERIFY(shown_titles().isEmpty());
        QCOMPARE(row_texts(*list->model), QStringList{"kept.txt"});
        QCOMPARE(child_texts(one), QStringList{"kept.txt"});
        QVERIFY(!marked_changed(*window));

        list->selectionModel()->clearSelection();
        press_delete(list);  // nothing selected: nothing of its own happens
        QVERIFY(shown_titles().isEmpty());
        QCOMPARE(row_texts(*list->model), QStringList{"kept.txt"});
    }

    void delete_key_refreshes_the_buttons()
    {
        QStandardItem* root = start_document(*tree);
        add_image_entry(root, "a.txt", false, "/home/me/a.txt");
        tree->setCurrentIndex(root->index());
        list->setCurrentIndex(list->model->index(0, 0));
        // Selecting the entry in the list is enough to enable the button, although the tree's own
        // selection is the root.
        QVERIFY(window->deleteButton->isEnabled());
        scripted->dialogs->answers = {QMessageBox::Yes};
        press_delete(list);
        // Only the root is selected now, and the root cannot be deleted.
        QVERIFY(list->selectedIndexes().isEmpty());
        QVERIFY(!window->deleteButton->isEnabled());
        // The deletion changed the document, so there is something to save.
        QVERIFY(window->saveButton->isEnabled());
    }

    // ---- list drag and drop -----------------------------------------------------------------------

    void list_accepts_drags_only_with_a_document_and_a_folder_selected_in_the_tree()
    {
        std::unique_ptr<QMimeData> files(local_files({local("x")}));
        QVERIFY(!send_drag_enter(list->viewport(), {5, 5}, files.get()));
        QStandardItem* root = start_document(*tree);
        QStandardItem* file = add_image_entry(root, "F.TXT;1", false, "/F.TXT;1");
        // Entering asks for a document only; the folder is asked for on each move, so the same
        // data can be let in here and refused in the next line.
        QVERIFY(send_drag_enter(list->viewport(), {5, 5}, files.get()));
        QVERIFY(!send_drag_move(list->viewport(), {5, 5}, files.get()));  // no selection
        tree->setCurrentIndex(file->index());
        // A file selected in the tree gives no folder to drop into.
        QVERIFY(!send_drag_move(list->viewport(), {5, 5}, files.get()));
        tree->setCurrentIndex(root->index());
        QVERIFY(send_drag_move(list->viewport(), {5, 5}, files.get()));
    }

    void list_drop_goes_into_the_current_tree_folder_and_shows_it()
    {
        touch(local("one/a.txt"));
        touch(local("two/A.TXT"));
        QStandardItem* root = start_document(*tree);
        QStandardItem* docs = add_image_entry(root, "DOCS", true, "/DOCS");
        QStandardItem* file = add_image_entry(docs, "F.TXT;1", false, "/DOCS/F.TXT;1");
        tree->setCurrentIndex(file->index());  // a file: its folder takes the drop

        // The two names differ only in case and both go into DOCS: a.txt is added first, then
        // A.TXT clashes with it.
        std::unique_ptr<QMimeData> files(local_files({local("one/a.txt"), local("two/A.TXT")}));
        QVERIFY(send_drop(list->viewport(), {5, 5}, files.get()));
        QCOMPARE(child_texts(docs), (QStringList{"F.TXT;1", "a.txt"}));
        QCOMPARE(shown_titles(), QStringList{"Duplicate Item"});
        QVERIFY(marked_changed(*window));
        // The entries went to DOCS, but the list mirrors the current item and not the target of
        // the drop, and a file has no children.
        QCOMPARE(list->model->rowCount(), 0);  // rebuilt from the current item, the file

        tree->setCurrentIndex(docs->index());
        std::unique_ptr<QMimeData> again(local_files({local("one/a.txt")}));
        // Takes back the mark left by the first drop; otherwise the last check could not tell
        // whether the second drop set it again.
        window->events_handler->set_changes_state(false);
        QVERIFY(send_drop(list->viewport(), {5, 5}, again.get()));
        QCOMPARE(row_texts(*list->model), (QStringList{"F.TXT;1", "a.txt"}));
        QVERIFY(!marked_changed(*window));  // nothing added
    }
};

// Builds the application object and runs the private slots as tests, with init() before and
// cleanup() after each. The moc output is included because the Q_OBJECT class is defined in this
// source file.
QTEST_MAIN(ItemViewsTest)
#include "item_views_test.moc"
