// The texts and rules of the document's items.
#include "ui/DocumentItems.h"
#include "ui/ItemRoles.h"

#include <QStandardItem>
#include <QTextDocument>
#include <QtTest>

// Checks the pure text rules and the root item's data. Qt Test calls a slot named X_data first,
// then runs X once for each row it added, so the column names and types there must match the
// QFETCH lines in X.
class DocumentItemsTest : public QObject {
    Q_OBJECT

private slots:
    void item_tooltips_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("type");
        // The type is whatever follows the last dot, with case and version suffix kept:
        // "README.TXT;1" gives "TXT;1". With nothing after the dot it falls back to "File".
        QTest::newRow("versioned image file") << "README.TXT;1" << false << "TXT;1";
        QTest::newRow("no dot") << "README" << false << "File";
        QTest::newRow("trailing dot") << "README." << false << "File";
        QTest::newRow("local file") << "a.txt" << false << "txt";
        // The folder flag wins over the name, so "OLD" is not taken for a type.
        QTest::newRow("folder with a dot") << "DOCS.OLD" << true << "Directory";
    }

    void item_tooltips()
    {
        QFETCH(QString, name);
        QFETCH(bool, folder);
        QFETCH(QString, type);
        QCOMPARE(item_tooltip_text(name, folder, "/DOCS/" + name),
                 "Name: " + name + "\nType: " + type + "\nPath: /DOCS/" + name);
    }

    void root_tooltip_trims_identifiers_and_lists_formats_in_order()
    {
        // Blanks around both identifiers go, while those inside stay. ISO9660 has no flag of its
        // own and is listed even when the others are off, as the second call shows.
        QCOMPARE(root_tooltip_text("  MY DISC  ", " ACME ", true, true, true),
                 QString("Volume Identifier: MY DISC\nPublisher Identifier: ACME\n"
                         "Formats: ISO9660, Joliet, UDF, Rock Ridge"));
        QCOMPARE(root_tooltip_text("", "", false, false, true),
                 QString("Volume Identifier: \nPublisher Identifier: \nFormats: ISO9660, Rock Ridge"));
    }

    void local_paths_are_normalised_on_the_text_alone_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("normal");
        // None of these paths need exist: a parent step removes the part before it by text alone,
        // without asking the disk or following links.
        QTest::newRow("parent") << "/Users/me/docs/../a.txt" << "/Users/me/a.txt";
        QTest::newRow("separator runs and trailing") << "//a///b/" << "/a/b";
        QTest::newRow("dot") << "/a/./b/." << "/a/b";
        // A parent step at the root is dropped. Here the first ".." does nothing, the second
        // removes "a", the third does nothing again, and "/b" is left.
        QTest::newRow("parent at the root") << "/../a/../../b" << "/b";
        QTest::newRow("root") << "/" << "/";
    }

    void local_paths_are_normalised_on_the_text_alone()
    {
        QFETCH(QString, path);
        QFETCH(QString, normal);
        QCOMPARE(normalised_local_path(path), normal);
    }

    void entry_names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("acceptable");
        QTest::newRow("plain") << "report.pdf" << true;
        QTest::newRow("hidden") << ".profile" << true;
        // Only the exact names "." and ".." are reserved, so a longer run of dots passes.
        QTest::newRow("three dots") << "..." << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("slash") << "a/b" << false;
        QTest::newRow("backslash") << "a\\b" << false;
        // Joined from pieces because a C string literal converted to QString would end at the NUL,
        // and the row would then test just "a".
        QTest::newRow("nul") << QString("a") + QChar(0) + "b" << false;
    }

    void entry_names()
    {
        QFETCH(QString, name);
        QFETCH(bool, acceptable);
        QCOMPARE(is_acceptable_entry_name(name), acceptable);
    }

    // The one rule for names that clash, as the commands and both views'
    // drops ask it: Unicode lower-casing and nothing else.
    void names_that_clash_data()
    {
        QTest::addColumn<QString>("existing");
        QTest::addColumn<QString>("added");
        QTest::addColumn<bool>("clash");
        QTest::newRow("letter case") << "Readme.TXT" << "readme.txt" << true;
        QTest::newRow("file and folder alike") << "DOCS" << "docs" << true;
        QTest::newRow("non-ASCII case") << QString::fromUtf8("ÄRGER.txt") << QString::fromUtf8("ärger.TXT") << true;
        // The whole name is compared, version included, so ";1" is enough to keep these two apart.
        QTest::newRow("version suffix differs") << "README.TXT;1" << "readme.txt" << false;
        QTest::newRow("trailing blank differs") << "a.txt " << "a.txt" << false;
        QTest::newRow("name without its extension") << "a.txt" << "a" << false;
    }
    void names_that_clash()
    {
        QFETCH(QString, existing);
        QFETCH(QString, added);
        QFETCH(bool, clash);
        QStandardItem folder;
        // An unrelated first row makes sure that the search goes on past the first child.
        folder.appendRow(new QStandardItem("other"));
        folder.appendRow(new QStandardItem(existing));
        QCOMPARE(entry_name_taken(&folder, added), clash);
        // No folder means nothing to clash with, so a null parent must give false rather than
        // crash.
        QVERIFY(!entry_name_taken(nullptr, added));
    }

    void root_item_is_a_folder_at_the_root_path_without_origin()
    {
        // The item has no parent or model to own it here, so the test must delete it.
        const std::unique_ptr<QStandardItem> root(make_root_item());
        QCOMPARE(root->text(), QString("ROOT"));
        QCOMPARE(root->data(ITEM_KIND_ROLE).toString(), QString("folder"));
        QCOMPARE(root->data(ITEM_PATH_ROLE).toString(), QString("///"));
        QVERIFY(!root->icon().isNull());
        // Origin and target path must be unset, not just empty: isValid() is false only for a role
        // that was never given a value.
        QVERIFY(!root->data(ITEM_ORIGIN_ROLE).isValid());
        QVERIFY(!root->data(ITEM_TARGET_PATH_ROLE).isValid());
    }

    void tooltips_show_outside_text_as_plain_text()
    {
        const QString text = "Name: <b>bold</b> & <img src=x>\nType: File";
        const QString shown = plain_tooltip(text);
        // The markup must not survive as tags, or a tooltip shown as rich text would format it or
        // try to load the image.
        QVERIFY(!shown.contains("<b>") && !shown.contains("<img"));
        QTextDocument rendered;
        rendered.setHtml(shown);
        // Rendering the result must give back the input, line break included. No-break spaces
        // count as blanks in this comparison.
        QCOMPARE(rendered.toPlainText().replace(QChar::Nbsp, ' '), text);
    }
};

QTEST_MAIN(DocumentItemsTest)
#include "document_items_test.moc"
