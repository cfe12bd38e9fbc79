// The main window as the form builds it: widgets, toolbar, shortcuts, title
// and the wiring between the views and the command handler.
#include "UiTestSupport.h"

#include "app/Predefined.h"
#include "commands/ActionHandler.h"
#include "ui/AboutWindow.h"
#include "ui/InfoWindow.h"

#include <QAction>
#include <QLineEdit>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QtTest>

namespace {

// The visible volume properties windows, closed and released by take().
QList<IsoInfoWindow*> open_properties_windows()
{
    // topLevelWidgets() also returns hidden windows, so the visibility check is what keeps closed
    // ones from being counted.
    QList<IsoInfoWindow*> found;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<IsoInfoWindow*>(widget); window && window->isVisible()) found << window;
    return found;
}

// Expects exactly one window. Any other count comes back as text such as "<0 windows>", so a
// failed comparison tells how many there were.
QString take_properties_window_volume()
{
    const QList<IsoInfoWindow*> windows = open_properties_windows();
    if (windows.size() != 1) return "<" + QString::number(windows.size()) + " windows>";
    const QString volume = windows.first()->volume_edit->text();
    // Closing hides the window at once, so the next call does not count it even if the object
    // itself is released later. The volume name has been read before this.
    windows.first()->close();
    windows.first()->deleteLater();
    QCoreApplication::processEvents();
    return volume;
}

}  // namespace

// Each test gets a fresh window, which is not shown: most checks need only the built form, and the
// tests that press keys show it themselves.
class MainWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ScriptedDialogsScope> scripted;
    std::unique_ptr<TestWindow> window;

    // Presses a key sequence in the main window, active as under the user's hands.
    void press(const QKeySequence& keys)
    {
        // Qt runs a window shortcut only in the active window, and a properties window opened by
        // an earlier key may have taken that place. A failed wait returns from press(), not from
        // the test.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QTest::keySequence(window.get(), keys);
    }

private slots:
    void init()
    {
        // The scripted dialogs outlive the window: made before it here, released after it in
        // cleanup().
        scripted = std::make_unique<ScriptedDialogsScope>();
        window = std::make_unique<TestWindow>();
    }

    void cleanup()
    {
        window.reset();
        scripted.reset();
    }

    void set_up_leaves_a_window_without_a_document()
    {
        TestWindow& w = *window;
        QCOMPARE(w.objectName(), QString("MainWindow"));
        // The bare title, without the " *" of a changed document.
        QCOMPARE(w.windowTitle(), Predefined::MAIN_TITLE + " " + Predefined::VERSION);
        QCOMPARE(w.size(), QSize(1024, 768));
        QCOMPARE(w.minimumSize(), QSize(800, 600));
        QCOMPARE(w.locale(), QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY(w.events_handler);

        QCOMPARE(w.centralWidget(), w.centralwidget);
        // The cast gives both sides of QCOMPARE one type. The tree stands left of the list.
        QCOMPARE(w.splitter->widget(0), static_cast<QWidget*>(w.treeView));
        QCOMPARE(w.splitter->widget(1), static_cast<QWidget*>(w.listView));
        // The list needs its tree to find the folder that takes a drop and to open folders there.
        QCOMPARE(w.listView->tree_view, w.treeView);
        for (const char* name : {"centralwidget", "widget", "splitter", "treeView", "listView", "menubar",
                                 "statusbar", "toolBar"})
            QVERIFY2(w.findChild<QObject*>(name), name);
        QVERIFY(w.menuBar()->actions().isEmpty());
        QCOMPARE(w.statusBar(), w.statusbar);
        QVERIFY(w.treeView->root_item == nullptr);
        // Both counts are zero or more, so a sum of 0 means both models are empty.
        QCOMPARE(w.treeView->model->rowCount() + w.listView->model->rowCount(), 0);

        // Without a document one can create or open one or read about the program. The loop checks
        // both sides: these three are enabled, the other eight are not.
        const QList<AnimatedToolBarButton*> enabled{w.createButton, w.openButton, w.aboutButton};
        for (AnimatedToolBarButton* button : w.toolBar->findChildren<AnimatedToolBarButton*>())
            QCOMPARE(button->isEnabled(), enabled.contains(button));
    }

    void toolbar_holds_the_eleven_buttons_in_order()
    {
        QToolBar* bar = window->toolBar;
        QCOMPARE(window->toolBarArea(bar), Qt::TopToolBarArea);
        QCOMPARE(bar->iconSize(), QSize(48, 48));
        QCOMPARE(bar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        QStringList shown;
        for (QAction* action : bar->actions()) {
            // Separators are written as "|", so one comparison covers the order, the texts, the
            // tooltips and the grouping: eleven buttons and three separators.
            if (action->isSeparator()) {
                shown << "|";
                continue;
            }
            // Null for any other kind of widget, so a plain tool button in the bar fails the test.
            auto* button = qobject_cast<AnimatedToolBarButton*>(bar->widgetForAction(action));
            QVERIFY(button);
            QCOMPARE(button->current_animation_type, AnimationState::PULSE);
            shown << button->text() + " (" + button->toolTip() + ")";
        }
        QCOMPARE(shown, (QStringList{"Create (Create a New ISO File)", "Open (Open an Existing ISO File)",
                                     "Save (Save the ISO File)", "Close (Close the ISO File)", "|",
                                     "Extract... (Extract File/Folder from ISO)", "|", "Add Files (Add Files to ISO)",
                                     "Add Folder (Add Folder to ISO)", "Create Folder (Create a Folder to ISO)",
                                     "Delete (Delete Files/Folders)", "Properties (Configure ISO Properties)", "|",
                                     "About (About Tolvan ZOR Uzoror)"}));
    }

    void six_window_wide_shortcut_actions()
    {
        const QList<QPair<QString, QKeySequence>> expected{
            {"actionCreate", QKeySequence(QKeySequence::New)},   {"actionOpen", QKeySequence(QKeySequence::Open)},
            {"actionSave", QKeySequence(QKeySequence::Save)},    {"actionSaveAs", QKeySequence("Ctrl+Shift+S")},
            {"actionDelete", QKeySequence(QKeySequence::Delete)}, {"actionSettings", QKeySequence("Alt+Return")}};
        const QList<QAction*> actions = window->actions();
        // Equal sizes are checked first, as the loop indexes both lists with the same number. The
        // order in which the actions were added counts too.
        QCOMPARE(actions.size(), expected.size());
        for (int i = 0; i < actions.size(); ++i) {
            QCOMPARE(actions[i]->objectName(), expected[i].first);
            QCOMPARE(actions[i]->shortcut(), expected[i].second);
            QCOMPARE(actions[i]->shortcutContext(), Qt::WindowShortcut);
            // The actions stay enabled with no document open, unlike most buttons, so a command
            // has to cope with being run at any time.
            QVERIFY(actions[i]->isEnabled());
            QVERIFY(actions[i]->text().isEmpty());
        }
        // toString() gives the portable spelling, which pins what the standard Save key stands
        // for.
        QCOMPARE(QKeySequence(QKeySequence::Save).toString(), QString("Ctrl+S"));
    }

    void shortcuts_run_their_commands_while_the_buttons_are_disabled()
    {
        window->show();
        // A document with nothing selected: Save and Properties are disabled, yet their shortcuts
        // are expected to work below.
        start_document(*window->treeView);
        ScriptedDialogs& dialogs = *scripted->dialogs;
        QVERIFY(!window->saveButton->isEnabled() && !window->settingsButton->isEnabled());

        // Creating opens the properties window with a preset volume name;
        // take_properties_window_volume() closes it so that Alt+Return further down finds just
        // one.
        press(QKeySequence::New);
        QCOMPARE(take_properties_window_volume(), QString("MY ISO FILE"));

        // A default QString is what QFileDialog returns when the user cancels, so the command
        // stops after asking.
        dialogs.answers << QString();
        press(QKeySequence::Open);
        QVERIFY(!dialogs.shown.isEmpty());
        QCOMPARE(dialogs.shown.last().title, QString("Select ISO File"));

        // The document has no file yet, so plain Save must ask for a name just as Save As does.
        // One new dialog per press shows that the key ran its command once.
        for (const QKeySequence& save : {QKeySequence(QKeySequence::Save), QKeySequence("Ctrl+Shift+S")}) {
            dialogs.answers << QString();
            const qsizetype before = dialogs.shown.size();
            press(save);
            QCOMPARE(dialogs.shown.size(), before + 1);
            QCOMPARE(dialogs.shown.last().what, QString("save_file_name"));
        }

        press(QKeySequence("Alt+Return"));
        QCOMPARE(take_properties_window_volume(), QString(""));

        const qsizetype before = dialogs.shown.size();
        // With nothing selected, the Delete command answers with a notice and asks for no
        // confirmation.
        press(QKeySequence::Delete);
        QCOMPARE(dialogs.shown.size(), before + 1);
        QCOMPARE(dialogs.shown.last().title, QString("Notice"));
    }

    void buttons_run_their_commands()
    {
        window->show();
        ScriptedDialogs& dialogs = *scripted->dialogs;
        dialogs.answers << QString();
        window->openButton->click();
        QCOMPARE(dialogs.shown.last().title, QString("Select ISO File"));

        bool about_shown = false;
        // The about window is modal and holds up click() until it is closed. The timer is set
        // before the click and fires inside that window's event loop, where it notes the window
        // and closes it.
        QTimer::singleShot(0, this, [&] {
            if (auto* about = qobject_cast<AboutWindow*>(QApplication::activeModalWidget())) {
                about_shown = true;
                about->accept();
            }
        });
        window->aboutButton->click();
        QVERIFY(about_shown);
    }

    void tree_selection_refreshes_the_list_before_the_buttons()
    {
        ExtTreeView& tree = *window->treeView;
        ExtListView& list = *window->listView;
        QStandardItem* root = start_document(tree);
        QStandardItem* docs = add_image_entry(root, "DOCS", true, "/DOCS");
        add_image_entry(docs, "A.TXT;1", false, "/DOCS/A.TXT;1");

        // One change of the current item must fill the list and enable the buttons; the window
        // need not be shown for that.
        tree.setCurrentIndex(docs->index());
        QCOMPARE(row_texts(*list.model), QStringList{"A.TXT;1"});
        QVERIFY(window->deleteButton->isEnabled() && window->extractButton->isEnabled());
        QVERIFY(window->addfileButton->isEnabled() && window->settingsButton->isEnabled());

        list.setCurrentIndex(list.model->index(0, 0));
        QVERIFY(window->deleteButton->isEnabled());
        // Selecting the root empties the list's selection first, so the
        // buttons then see only the root, which cannot be deleted.
        tree.setCurrentIndex(root->index());
        QCOMPARE(row_texts(*list.model), QStringList{"DOCS"});
        QVERIFY(!window->deleteButton->isEnabled());
        // Extracting the root is allowed, as that means the whole image; deleting it is not.
        QVERIFY(window->extractButton->isEnabled());
    }

    void handler_is_reachable_from_the_views()
    {
        QCOMPARE(events_handler_of(window->listView), window->events_handler.get());
        // Mouse and drop events arrive at the viewport, a child of the view, so the lookup has to
        // work from there too.
        QCOMPARE(events_handler_of(window->treeView->viewport()), window->events_handler.get());
        // A view outside a main window has no handler, and the lookup gives null for it.
        ExtTreeView loose;
        QCOMPARE(events_handler_of(&loose), static_cast<EventsHandler*>(nullptr));
    }
};

// Each private slot of the class runs as a test between init() and cleanup(), in the order of
// declaration.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
