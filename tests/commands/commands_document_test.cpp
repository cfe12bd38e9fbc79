// The document as a whole: start-up state, new image, volume properties,
// the unsaved-changes mark, the close command, closing the main window,
// about, and the button states that follow the selection.
#include "support/CommandsHarness.h"

#include "app/Predefined.h"
#include "iso/ISOHandler.h"
#include "ui/InfoWindow.h"
#include "ui/ItemRoles.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTimer>
#include <QTranslator>
#include <QtTest>

namespace {

// Gives the texts of the labels in the status bar, skipping hidden ones. isVisibleTo(bar) asks
// whether a label would show if the bar did, so the result does not depend on the window being on
// screen. A shown label with no text still counts as an entry.
QStringList status_texts(QStatusBar* bar)
{
    QStringList texts;
    for (const QLabel* label : bar->findChildren<QLabel*>())
        if (label->isVisibleTo(bar)) texts << label->text();
    return texts;
}

// The title with no mark for unsaved changes. The tests compare against it exactly, or with " *"
// added.
QString base_title() { return Predefined::MAIN_TITLE + QLatin1Char(' ') + Predefined::VERSION; }

// Gives the main window's title as "Tolvan 2.0*".
class StarredTitle : public QTranslator {
public:
    // Answers for every text in the "MainWindow" context, not just the title. For other contexts
    // it gives a null string, which Qt takes as "no translation here", so those texts stay as they
    // are.
    QString translate(const char* context, const char*, const char*, int) const override
    {
        // The view makes this compare the characters of the context, where comparing the bare
        // pointers would not.
        return QByteArrayView(context) == "MainWindow" ? QStringLiteral("Tolvan 2.0*") : QString();
    }
    // A translator that has loaded no file counts as empty by default, and installTranslator()
    // then returns false and sends no LanguageChange event.
    bool isEmpty() const override { return false; }
};

}  // namespace

// Each test builds its own CommandsHarness, so no document carries over from one test to the next.
// Replies passed to answer() are used in order by the dialogs that the next command opens, so they
// must be given before that command runs.
class DocumentTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { bind_image_library(); }

    // Checks both guards of the state without a document: the buttons are disabled, and the
    // commands behind them also do nothing when reached another way.
    void no_document_buttons_and_shortcuts_do_nothing()
    {
        CommandsHarness h;
        Ui_MainWindow& ui = h.window();
        const std::initializer_list<QAbstractButton*> document_buttons = {
            ui.saveButton,      ui.closeButton,        ui.extractButton, ui.addfileButton,
            ui.addfolderButton, ui.createfolderButton, ui.deleteButton,  ui.settingsButton};
        for (QAbstractButton* button : document_buttons)
            QVERIFY(!button->isEnabled());
        QVERIFY(ui.createButton->isEnabled() && ui.openButton->isEnabled() && ui.aboutButton->isEnabled());

        // The shortcuts stay enabled; without a document they change nothing and ask nothing.
        for (QAction* action : {ui.actionSave, ui.actionSaveAs, ui.actionDelete, ui.actionSettings}) action->trigger();
        // Called on the handler directly, since a click on a disabled button would never get this
        // far.
        h.handler().toolbar_extract_click();
        h.handler().toolbar_addfile_click();
        h.handler().toolbar_addfolder_click();
        h.handler().toolbar_createfolder_click();
        // No title means that no dialog was opened. The properties window is checked on its own in
        // the next line.
        QVERIFY(h.take_titles().isEmpty());
        QVERIFY(!CommandsHarness::properties_window());
        QCOMPARE(h.window().windowTitle(), base_title());
    }

    // The create command returns while the properties window is still open, so the test can read
    // the proposed values first. The document exists once OK is pressed, and the tree root, its
    // tooltip and the status bar must then agree on the same values.
    void new_image_shows_its_volume_and_formats()
    {
        CommandsHarness h;
        h.handler().toolbar_create_click();
        IsoInfoWindow* window = CommandsHarness::properties_window();
        QVERIFY(window);
        QCOMPARE(window->volume_edit->text(), QString("MY ISO FILE"));
        QCOMPARE(window->publisher_edit->text(), QString("SANDREL TECHNOLOGIES"));
        QVERIFY(window->joliet_cb->isChecked() && window->udf_cb->isChecked() && window->rock_ridge_cb->isChecked());
        window->ok_button->click();

        QVERIFY(!CommandsHarness::properties_window());
        QStandardItem* root = h.root();
        QVERIFY(root);
        QCOMPARE(root->text(), QString("ROOT"));
        QCOMPARE(root->data(ITEM_PATH_ROLE).toString(), QString("///"));
        QCOMPARE(root->data(ITEM_TOOLTIP_ROLE).toString(),
                 QString("Volume Identifier: MY ISO FILE\nPublisher Identifier: SANDREL TECHNOLOGIES\n"
                         "Formats: ISO9660, Joliet, UDF, Rock Ridge"));
        // The empty first entry is a visible label without text. The format line is therefore the
        // last of three, which is why later checks use last().
        QCOMPARE(status_texts(h.window().statusbar),
                 QStringList({"", "Volume: MY ISO FILE  Publisher: SANDREL TECHNOLOGIES",
                              "Format: ISO9660, Joliet, UDF, Rock Ridge"}));
        // A new image has no path yet, and creating it does not count as a change, so Save stays
        // disabled.
        QVERIFY(!h.handler().current_iso_path());
        QVERIFY(!h.handler().has_changes());
        QVERIFY(!h.window().saveButton->isEnabled());
        QVERIFY(h.window().closeButton->isEnabled() && h.window().settingsButton->isEnabled());
        QVERIFY(h.window().addfileButton->isEnabled() && !h.window().deleteButton->isEnabled());

        // A second new image without any format besides ISO 9660.
        h.create_image(false, false, false);
        QCOMPARE(status_texts(h.window().statusbar).last(), QString("Format: ISO9660"));
        // ISO 9660 stays in the list even with every optional format off.
        QCOMPARE(h.handler().iso_handler()->iso_formats, QList<ISOType>{ISOType::ISO9660});
    }

    // Setting the state to true twice must leave one mark, not two, and setting it to false must
    // take away exactly that mark.
    void title_mark_follows_the_changes_state()
    {
        CommandsHarness h;
        h.create_image();
        h.handler().set_changes_state(true);
        h.handler().set_changes_state(true);
        QCOMPARE(h.window().windowTitle(), base_title() + " *");
        QVERIFY(h.window().saveButton->isEnabled());
        h.handler().set_changes_state(false);
        QCOMPARE(h.window().windowTitle(), base_title());
        QVERIFY(!h.window().saveButton->isEnabled());

        // A version text that itself ends in "*" (given here through the
        // title's translation) is never taken for the mark.
        StarredTitle starred;
        QCoreApplication::installTranslator(&starred);
        // Makes the window take up the translated title, which ends in "*" but carries no mark.
        // Clearing the state must then leave "Tolvan 2.0*" whole, setting it gives "Tolvan 2.0*
        // *", and clearing it again removes only the final " *".
        h.window().update_ui_state(&h.window());
        h.handler().set_changes_state(false);
        QCOMPARE(h.window().windowTitle(), QString("Tolvan 2.0*"));
        h.handler().set_changes_state(true);
        QCOMPARE(h.window().windowTitle(), QString("Tolvan 2.0* *"));
        h.handler().set_changes_state(false);
        QCOMPARE(h.window().windowTitle(), QString("Tolvan 2.0*"));
        QCoreApplication::removeTranslator(&starred);
    }

    void unsaved_changes_before_a_new_image()
    {
        CommandsHarness h;
        h.create_image();
        h.handler().set_changes_state(true);

        // Cancel: no window. Yes with a save that does not happen: no window either.
        h.answer({QMessageBox::Cancel});
        h.handler().toolbar_create_click();
        QVERIFY(!CommandsHarness::properties_window());
        // Two replies for one command: Yes goes to the question, and the null string to the file
        // dialog that Yes leads to.
        h.answer({QMessageBox::Yes, QString()});  // the save's file dialog is cancelled
        h.handler().toolbar_create_click();
        QVERIFY(!CommandsHarness::properties_window());
        // One title from the cancelled run and two from the run answered with Yes. The changes are
        // still there after both.
        QCOMPARE(h.take_titles(), QStringList({"Unsaved Changes", "Unsaved Changes", "Save ISO Image"}));
        QVERIFY(h.handler().has_changes());

        // No: the window opens, and Apply drops the changes.
        h.answer({QMessageBox::No});
        h.handler().toolbar_create_click();
        QVERIFY(CommandsHarness::properties_window());
        CommandsHarness::properties_window()->ok_button->click();
        QVERIFY(!h.handler().has_changes());
    }

    void volume_properties_apply_and_cancel()
    {
        CommandsHarness h;
        h.create_image();
        // Written straight into the record, so the padding reaches the window as it could from an
        // opened image. The window shows the text trimmed, and Cancel must not turn that trimming
        // into a change.
        h.handler().iso_handler()->get_iso_info().volume_identifier = "  PADDED  ";

        h.handler().toolbar_settings_click();
        IsoInfoWindow* window = CommandsHarness::properties_window();
        QVERIFY(window);
        QCOMPARE(window->volume_edit->text(), QString("PADDED"));
        window->cancel_button->click();
        QVERIFY(!h.handler().has_changes());

        h.handler().toolbar_settings_click();
        // Fetched again, because the pointer from the first opening belongs to a window that has
        // been closed.
        window = CommandsHarness::properties_window();
        window->volume_edit->setText("NEW VOLUME");
        window->joliet_cb->setChecked(false);
        window->ok_button->click();
        const IsoInfoRecord& info = h.handler().iso_handler()->get_iso_info();
        QCOMPARE(info.volume_identifier, QString("NEW VOLUME"));
        // Unticking one box has to reach the record's flag, the handler's list of formats and the
        // status bar alike.
        QVERIFY(!info.has_joliet);
        QVERIFY(!h.handler().iso_handler()->iso_formats.contains(ISOType::JOLIET));
        QVERIFY(h.handler().has_changes());
        QVERIFY(h.window().windowTitle().endsWith(" *"));
        QCOMPARE(status_texts(h.window().statusbar).last(), QString("Format: ISO9660, Rock Ridge"));
        QVERIFY(h.root()->data(ITEM_TOOLTIP_ROLE).toString().startsWith("Volume Identifier: NEW VOLUME\n"));
    }

    // The identifiers as an opened image may hold them: 32 characters (the
    // field takes 31) and small letters. Only Apply may change them.
    void volume_properties_keys_data()
    {
        // The columns must match the order and types of the values streamed into each row, hence
        // int for the key. The focus names are the keys of the widget map in the test below.
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("applies");
        // Return and Enter apply from a field, a check box or the Apply button, but cancel when
        // Cancel has the focus. Escape cancels wherever the focus is, even on Apply.
        const std::initializer_list<std::tuple<const char*, Qt::Key, bool>> cases = {
            {"volume", Qt::Key_Return, true},  {"publisher", Qt::Key_Enter, true},
            {"joliet", Qt::Key_Return, true},  {"apply", Qt::Key_Return, true},
            {"apply", Qt::Key_Enter, true},    {"cancel", Qt::Key_Return, false},
            {"cancel", Qt::Key_Enter, false},  {"volume", Qt::Key_Escape, false},
            {"apply", Qt::Key_Escape, false},
        };
        for (const auto& [focus, key, applies] : cases)
            QTest::addRow("%s %s", focus, QKeySequence(key).toString().toLatin1().constData())
                << QString(focus) << int(key) << applies;
    }

    void volume_properties_keys()
    {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(bool, applies);
        CommandsHarness h;
        h.create_image();
        // Starts without changes, so that has_changes() at the end tells only what the key did.
        h.handler().set_changes_state(false);
        IsoInfoRecord& info = h.handler().iso_handler()->get_iso_info();
        const QString volume = QString(32, QLatin1Char('V'));
        info.volume_identifier = volume;
        info.publisher_identifier = "small publisher";

        h.handler().toolbar_settings_click();
        IsoInfoWindow* window = CommandsHarness::properties_window();
        QVERIFY(window);
        window->activateWindow();
        // Keyboard focus takes effect only in the active window, so the test waits for that before
        // it moves the focus.
        QVERIFY(QTest::qWaitForWindowActive(window));
        const QMap<QString, QWidget*> targets = {{"volume", window->volume_edit},
                                                 {"publisher", window->publisher_edit},
                                                 {"joliet", window->joliet_cb},
                                                 {"apply", window->ok_button},
                                                 {"cancel", window->cancel_button}};
        QWidget* target = targets.value(focus);
        target->setFocus();
        // Makes sure the focus really moved; otherwise the key would test a different case from
        // the one the row names.
        QCOMPARE(QApplication::focusWidget(), target);
        QTest::keyClick(target, Qt::Key(key));

        QVERIFY(!window->isVisible());
        QCOMPARE(h.handler().has_changes(), applies);
        const IsoInfoRecord& after = h.handler().iso_handler()->get_iso_info();
        // Nothing is typed, so any difference comes from applying: 32 letters V become 31, and the
        // publisher turns into capitals. A cancelled window must leave all 32 letters and the
        // small ones, although its field cannot hold them all.
        QCOMPARE(after.volume_identifier, applies ? volume.left(31) : volume);
        QCOMPARE(after.publisher_identifier, QString(applies ? "SMALL PUBLISHER" : "small publisher"));
    }

    void close_asks_only_with_changes()
    {
        CommandsHarness h;
        h.create_image();
        // Kept for comparison: closing must put a different image handler in place, not go on with
        // the one of the closed document.
        const auto old_handler = h.handler().iso_handler();
        h.handler().toolbar_close_click();
        QVERIFY(h.take_titles().isEmpty());
        QVERIFY(!h.root());
        // Empty because the labels are hidden, not merely cleared; a visible label without text
        // would still give an entry.
        QVERIFY(status_texts(h.window().statusbar).isEmpty());
        QVERIFY(!h.window().closeButton->isEnabled() && !h.window().settingsButton->isEnabled());
        QVERIFY(h.handler().iso_handler() != old_handler);

        h.create_image();
        h.handler().set_changes_state(true);
        h.answer({QMessageBox::No});
        h.handler().toolbar_close_click();
        QVERIFY(h.root());
        QVERIFY(h.window().windowTitle().endsWith(" *"));
        h.answer({QMessageBox::Yes});
        h.handler().toolbar_close_click();
        QVERIFY(!h.root());
        QCOMPARE(h.window().windowTitle(), base_title());
        // The two questions come from the No and the Yes. The first close, without changes, asked
        // nothing.
        QCOMPARE(h.take_titles(), QStringList({"Close ISO Image", "Close ISO Image"}));
    }

    void closing_the_main_window_asks_about_unsaved_changes()
    {
        CommandsHarness h;
        h.create_image();
        h.handler().set_changes_state(true);
        h.answer({QMessageBox::No});
        // close() returns false when the window refuses the close event, so No must keep the
        // window open. The question has the same title as that of the close command.
        QVERIFY(!h.window().close());
        QVERIFY(h.window().isVisible());
        h.answer({QMessageBox::Yes});
        QVERIFY(h.window().close());
        QCOMPARE(h.take_titles(), QStringList({"Close ISO Image", "Close ISO Image"}));
    }

    void about_leaves_the_document_alone()
    {
        CommandsHarness h;
        h.create_image();
        h.handler().set_changes_state(true);
        int dialogs_seen = 0;
        // Runs twice, so that a dialog that opens only the first time is noticed.
        for (int run = 0; run < 2; ++run) {
            // Set up before the command, because the modal dialog holds up toolbar_about_click()
            // until it is closed. The timer fires inside the dialog's own event loop and closes it
            // from there.
            QTimer::singleShot(0, [&dialogs_seen] {
                if (QWidget* modal = QApplication::activeModalWidget()) {
                    ++dialogs_seen;
                    modal->close();
                }
            });
            h.handler().toolbar_about_click();
        }
        // Without an active modal dialog the timer counts nothing, so this fails if a run opened
        // none.
        QCOMPARE(dialogs_seen, 2);
        QVERIFY(h.handler().has_changes());
        QVERIFY(h.take_titles().isEmpty());
    }

    void buttons_follow_the_selection()
    {
        CommandsHarness h;
        h.create_image();
        // The reply is the name for the new folder.
        h.answer({QString("DOCS")});
        h.handler().toolbar_createfolder_click();
        Ui_MainWindow& ui = h.window();

        // The root can be extracted but not deleted, while a folder below it can be deleted.
        h.select(h.root());
        QVERIFY(!ui.deleteButton->isEnabled());
        QVERIFY(ui.extractButton->isEnabled());
        h.select(h.item("DOCS"));
        QVERIFY(ui.deleteButton->isEnabled());
        h.clear_selection();
        QVERIFY(!ui.deleteButton->isEnabled());
        QVERIFY(!ui.extractButton->isEnabled());
        // Adding files and creating folders need a document but no selection.
        QVERIFY(ui.addfileButton->isEnabled() && ui.createfolderButton->isEnabled());
    }
};

// Supplies main() with an application object for the widgets. The .moc file is included after it
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(DocumentTest)
#include "commands_document_test.moc"
