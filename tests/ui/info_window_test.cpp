// The volume properties dialog and its identifier validators.
#include "ui/InfoWindow.h"
#include "ui/IsoValidators.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

// Checks the validators on their own first, then the line edits that use them, since typing,
// inserting and setText each treat text differently.
class InfoWindowTest : public QObject {
    Q_OBJECT

private slots:
    void validators_data()
    {
        // The limit also selects the validator under test: 31 stands for the volume identifier,
        // any other value for the publisher.
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("acceptable");
        QTest::addColumn<QString>("result");

        QTest::newRow("letters digits - _ space") << 31 << "my disc-1_a b" << true << "MY DISC-1_A B";
        QTest::newRow("empty") << 31 << "" << true << "";
        // Refused input must come back exactly as it was, not half converted to capitals.
        QTest::newRow("full stop") << 31 << "a.b" << false << "a.b";
        QTest::newRow("slash") << 127 << "a/b" << false << "a/b";
        QTest::newRow("accented") << 31 << QString::fromUtf8("caf\u00e9") << false << QString::fromUtf8("caf\u00e9");
        // These four rows sit on both sides of each limit: 31 and 127 characters pass, 32 and 128
        // do not.
        QTest::newRow("volume 31") << 31 << QString(31, 'x') << true << QString(31, 'X');
        QTest::newRow("volume 32") << 31 << QString(32, 'x') << false << QString(32, 'x');
        QTest::newRow("publisher 127") << 127 << QString(127, 'p') << true << QString(127, 'P');
        QTest::newRow("publisher 128") << 127 << QString(128, 'p') << false << QString(128, 'p');
    }

    void validators()
    {
        QFETCH(int, limit);
        QFETCH(QString, input);
        QFETCH(bool, acceptable);
        QFETCH(QString, result);

        IsoVolumeValidator volume;
        IsoPublisherValidator publisher;
        // The cast gives both branches a common type; the two validator classes alone would offer
        // none.
        const QValidator& validator = limit == 31 ? static_cast<const QValidator&>(volume) : publisher;
        // The position must come back untouched even for the empty input, where 2 lies past the
        // end.
        int pos = 2;
        QString text = input;
        // The answer is Invalid, not Intermediate, because a line edit accepts intermediate text
        // while the user types.
        QCOMPARE(validator.validate(text, pos), acceptable ? QValidator::Acceptable : QValidator::Invalid);
        QCOMPARE(text, result);
        QCOMPARE(pos, 2);
    }

    void window_is_built_as_a_fixed_dialog()
    {
        IsoInfoWindow window;
        QCOMPARE(window.windowTitle(), QString("ISO Properties"));
        QCOMPARE(window.minimumSize(), QSize(450, 350));
        // Equal minimum and maximum sizes are what keep the user from resizing the dialog.
        QCOMPARE(window.maximumSize(), QSize(450, 350));
        QVERIFY(window.windowFlags() & Qt::Dialog);
        QCOMPARE(window.volume_edit->maxLength(), 31);
        QCOMPARE(window.publisher_edit->maxLength(), 127);
        QVERIFY(window.volume_edit->text().isEmpty() && window.publisher_edit->text().isEmpty());
        // ISO9660 is checked and disabled, so it cannot be switched off, while the other three
        // formats start off and can be chosen.
        QVERIFY(window.iso9660_cb->isChecked() && !window.iso9660_cb->isEnabled());
        for (QCheckBox* box : {window.joliet_cb, window.udf_cb, window.rock_ridge_cb}) {
            QVERIFY(!box->isChecked() && box->isEnabled());
            QTest::mouseClick(box, Qt::LeftButton);
            QVERIFY(box->isChecked());
        }
        QCOMPARE(window.ok_button->text(), QString("Apply"));
        QVERIFY(window.ok_button->isDefault());
        QCOMPARE(window.cancel_button->text(), QString("Cancel"));
    }

    void typing_shows_capitals_and_keeps_the_cursor()
    {
        IsoInfoWindow window;
        window.show();
        QLineEdit* edit = window.volume_edit;
        edit->setFocus();
        const QString typed = "ab c";
        for (int i = 0; i < typed.size(); ++i) {
            QTest::keyClick(edit, typed[i].toLatin1());
            // Checked after every key: once "a" and "b" are typed the field must read "AB" with
            // the cursor at 2.
            QCOMPARE(edit->text(), typed.left(i + 1).toUpper());
            QCOMPARE(edit->cursorPosition(), i + 1);
        }
        // Typing in the middle shows whether the change to capitals moves the cursor. "AB C" with
        // the cursor at 1 becomes "AXB C" with the cursor at 2, not at the end.
        edit->setCursorPosition(1);
        QTest::keyClick(edit, 'x');
        QCOMPARE(edit->text(), QString("AXB C"));
        QCOMPARE(edit->cursorPosition(), 2);

        for (const char refused : {'.', '/'}) {
            QTest::keyClick(edit, refused);
            QCOMPARE(edit->text(), QString("AXB C"));
        }
        // keyClick with a char covers only ASCII keys, so the accented letter needs a key event
        // built by hand.
        QKeyEvent accented(QEvent::KeyPress, Qt::Key_Eacute, Qt::NoModifier, QString::fromUtf8("\u00e9"));
        QCoreApplication::sendEvent(edit, &accented);
        QCOMPARE(edit->text(), QString("AXB C"));
    }

    void pasted_text_is_refused_whole_cut_at_the_limit_or_capitalised()
    {
        IsoInfoWindow window;
        QLineEdit* edit = window.volume_edit;
        // insert() goes through the length limit and the validator as pasted text does. One bad
        // character refuses the whole text; it is not stripped to "AB".
        edit->insert("a.b");
        QCOMPARE(edit->text(), QString());
        edit->insert("new disc");
        QCOMPARE(edit->text(), QString("NEW DISC"));
        edit->clear();
        // The field's maxLength cuts the 40 letters to 31 before the validator sees them; at full
        // length they would be refused as a whole.
        edit->insert(QString(40, 'q'));
        QCOMPARE(edit->text(), QString(31, 'Q'));
        edit->insert("z");
        QCOMPARE(edit->text(), QString(31, 'Q'));

        window.publisher_edit->insert(QString(130, 'p'));
        QCOMPARE(window.publisher_edit->text(), QString(127, 'P'));
    }

    void text_set_by_the_opener_is_shown_upper_cased_and_kept()
    {
        IsoInfoWindow window;
        // Text set from code is kept even though the validator refuses the full stop. The
        // validator leaves refused text as it is, so the capitals seen here cannot come from it
        // alone.
        window.volume_edit->setText("my.disc");
        QCOMPARE(window.volume_edit->text(), QString("MY.DISC"));
        window.volume_edit->clear();
        QCOMPARE(window.volume_edit->text(), QString());
    }

    void return_and_enter_apply_escape_and_cancel_close()
    {
        IsoInfoWindow window;
        window.show();
        // Counts presses of Apply whatever causes them, as the default button is also triggered by
        // Return and Enter in a line edit.
        QSignalSpy applied(window.ok_button, &QPushButton::clicked);
        window.volume_edit->setFocus();
        QTest::keyClick(window.volume_edit, Qt::Key_Return);
        QCOMPARE(applied.count(), 1);
        QTest::keyClick(window.publisher_edit, Qt::Key_Enter);
        QCOMPARE(applied.count(), 2);
        QVERIFY(window.isVisible());  // the dialog never closes itself on Apply

        QTest::keyClick(window.volume_edit, Qt::Key_Escape);
        QVERIFY(!window.isVisible());
        // Still 2: leaving by Escape must not apply anything, and neither must Cancel below.
        QCOMPARE(applied.count(), 2);

        // The same object is shown again, so closing must have hidden it without destroying it.
        window.show();
        QTest::mouseClick(window.cancel_button, Qt::LeftButton);
        QVERIFY(!window.isVisible());
        QCOMPARE(applied.count(), 2);
    }
};

QTEST_MAIN(InfoWindowTest)
#include "info_window_test.moc"
