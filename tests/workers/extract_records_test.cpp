// Extract records read from the document's items, and where the extract
// worker puts each entry below the target folder.
#include <QStandardItem>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>

#include "support/ImageFixtures.h"
#include "ui/ItemRoles.h"
#include "workers/ExtractWorker.h"

namespace {
// The origin role is left unset, not set to an empty string, when no origin is given, as for ROOT.
// The created mark is never set here, so a caller that wants it adds it to the returned item.
QStandardItem* item(const QString& text, const QString& kind, const QString& path, const QString& origin = {})
{
    auto* it = new QStandardItem(text);
    it->setData(kind, ITEM_KIND_ROLE);
    it->setData(path, ITEM_PATH_ROLE);
    if (!origin.isEmpty()) it->setData(origin, ITEM_ORIGIN_ROLE);
    return it;
}

// The path stays empty and both flags false, so the destinations expected below must follow from
// type, name, relative path and base path alone.
ExtractItemInfo record(const QString& type, const QString& name, const QString& relative, const QString& base)
{
    return {name, type, QString(), relative, base, false, false};
}
}  // namespace

// The two tests meet in relative_path and base_path: one pins how they are read from the tree, the
// other how they become a destination. For c.txt selected through A they are "B/c.txt" and "/A",
// which end up as /t/A/B/c.txt.
class ExtractRecordsTest : public QObject {
    Q_OBJECT

private slots:
    // The example document: ROOT / A (original) / B / c.txt; N made with
    // "Create Folder"; d added from disk holding e.txt.
    void records_are_read_from_the_items()
    {
        QTemporaryDir local;
        write_tree(local.path(), {{"d/e.txt", "e"}});
        const QString d = local.path() + "/d";

        // The model owns ROOT and, through it, every item appended below, so the raw pointers stay
        // valid until the end of the test and none is deleted by hand.
        QStandardItemModel model;
        QStandardItem* root = item("ROOT", "folder", "///");
        model.appendRow(root);
        QStandardItem* a = item("A", "folder", "/A", "original");
        QStandardItem* b = item("B", "folder", "/A/B", "original");
        QStandardItem* c = item("c.txt", "file", "/A/B/c.txt", "original");
        QStandardItem* n = item("N", "folder", "/vardex-no-such-folder", "added");
        n->setData(true, ITEM_CREATED_ROLE);
        QStandardItem* dd = item("d", "folder", d, "added");
        QStandardItem* e = item("e.txt", "file", d + "/e.txt", "added");
        root->appendRow(a);
        a->appendRow(b);
        b->appendRow(c);
        root->appendRow(n);
        root->appendRow(dd);
        dd->appendRow(e);

        struct Case {
            QStandardItem* item;
            // Null when no base item is given: the relative path then starts just below ROOT and
            // the base path is empty.
            QStandardItem* base;
            QString relative, base_path;
            bool added, created;
        };
        const QList<Case> cases{
            {c, a, "B/c.txt", "/A", false, false},
            {a, a, "", "/A", false, false},
            {c, c, "", "/A/B/c.txt", false, false},
            {c, nullptr, "A/B/c.txt", "", false, false},
            {root, nullptr, "", "", false, false},
            {e, dd, "e.txt", d, true, false},
            {n, n, "", "/vardex-no-such-folder", true, true},
        };
        for (const Case& k : cases) {
            const ExtractItemInfo r = ExtractItemInfo::from_tree_item(k.item, root, k.base);
            QCOMPARE(r.name, k.item->text());
            QCOMPARE(r.type, k.item->data(ITEM_KIND_ROLE).toString());
            QCOMPARE(r.path, k.item->data(ITEM_PATH_ROLE).toString());
            QCOMPARE(r.relative_path, k.relative);
            QCOMPARE(r.base_path, k.base_path);
            QCOMPARE(r.is_added, k.added);
            QCOMPARE(r.is_created, k.created);
        }

        // Only the mark counts, never the local disk: an added file deleted
        // from disk is not a created folder, and a created folder whose path
        // names an existing local folder still is one.
        QFile::remove(d + "/e.txt");
        QVERIFY(!ExtractItemInfo::from_tree_item(e, root, dd).is_created);
        // The temporary folder still exists here, as QTemporaryDir removes it only when it goes
        // out of scope.
        n->setData(local.path(), ITEM_PATH_ROLE);
        QVERIFY(ExtractItemInfo::from_tree_item(n, root, n).is_created);

        // The extra parentheses keep the macro from splitting its argument at the commas inside
        // the braces.
        QCOMPARE((ExtractInfo{"/t", {}, 0, 300, 24, {}}.total_size()), qint64(324));
    }

    void destinations_stay_below_the_target_folder_data()
    {
        QTest::addColumn<ExtractItemInfo>("item");
        QTest::addColumn<QString>("destination");  // empty: refused
        // With an empty relative path the entry lands under the last name of its base path.
        QTest::newRow("selected folder") << record("folder", "A", "", "/A") << "/t/A";
        QTest::newRow("file two levels down") << record("file", "c.txt", "B/c.txt", "/A") << "/t/A/B/c.txt";
        QTest::newRow("selected file") << record("file", "x.txt", "", "/A/x.txt") << "/t/x.txt";
        // Without a base nothing is put before the relative path, so A comes from the relative
        // path itself.
        QTest::newRow("no base item") << record("file", "c.txt", "A/B/c.txt", "") << "/t/A/B/c.txt";
        QTest::newRow("dot-dot name") << record("file", "..", "A/..", "/A") << "";
        QTest::newRow("dot-dot folder") << record("folder", "..", "..", "/A") << "";
        // The name is harmless here; the refusal has to come from the last part of the base path.
        QTest::newRow("dot-dot base") << record("folder", "x", "", "/..") << "";
        QTest::newRow("backslash") << record("file", "..\\x", "..\\x", "") << "";
        // Name, relative path and the part after the base's last slash are all empty, which leaves
        // nothing to name the file.
        QTest::newRow("empty name") << record("file", "", "", "/A/") << "";
    }
    void destinations_stay_below_the_target_folder()
    {
        QFETCH(ExtractItemInfo, item);
        QFETCH(QString, destination);
        if (destination.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, ExtractWorker::destination_of(item, "/t"));
        } else {
            QCOMPARE(ExtractWorker::destination_of(item, "/t"), destination);
            // A slash at the end of the target must not be doubled in the result.
            QCOMPARE(ExtractWorker::destination_of(item, "/t/"), destination);
        }
    }
};

// No GUI application is created, so the test runs without a display; the item model does not need
// one.
QTEST_GUILESS_MAIN(ExtractRecordsTest)
#include "extract_records_test.moc"
