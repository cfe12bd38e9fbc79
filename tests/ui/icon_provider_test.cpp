// File icons: local files get Qt's icon for the file, image entries an icon
// per extension, cached, without looking at the local disk.
#include "ui/ExIconProvider.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

// Tells the two routes apart by the size of the cache: a name taken as an image entry adds its
// extension to it, while a file found on disk does not.
class IconProviderTest : public QObject {
    Q_OBJECT

private slots:
    void extension_keys_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        // The key is the last suffix in lower case without the version, so "README.TXT;1" gives
        // "txt". With no suffix the key is empty.
        QTest::newRow("version") << "README.TXT;1" << "txt";
        QTest::newRow("last suffix") << "Archive.Tar.GZ" << "gz";
        QTest::newRow("no dot") << "NAME" << "";
        QTest::newRow("empty suffix with version") << "NAME.;1" << "";
        QTest::newRow("trailing dot") << "NAME." << "";
    }

    void extension_keys()
    {
        QFETCH(QString, name);
        QFETCH(QString, key);
        QCOMPARE(ExIconProvider::extension_key(QFileInfo(name)), key);
    }

    void image_entries_share_one_icon_per_extension()
    {
        ExIconProvider provider;
        const QIcon first = provider.icon(QFileInfo("README.TXT;1"));
        const QIcon second = provider.icon(QFileInfo("readme.txt"));
        QVERIFY(!first.isNull());
        // Equal cache keys mean that both icons share the same data, so the second came from the
        // cache.
        QCOMPARE(second.cacheKey(), first.cacheKey());
        QCOMPARE(provider.cached_extensions(), 1);

        const QIcon bare = provider.icon(QFileInfo("NAME"));
        // "NAME" and "NAME.;1" both have the empty key, which takes one cache entry of its own;
        // with "txt" that makes two.
        QCOMPARE(provider.icon(QFileInfo("NAME.;1")).cacheKey(), bare.cacheKey());
        QVERIFY(!bare.isNull());
        QCOMPARE(provider.cached_extensions(), 2);
    }

    void local_files_get_their_own_icon_and_are_not_cached()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("notes.txt");
        // The temporary QFile creates an empty file and closes it at once; the file only has to
        // exist.
        QFile(path).open(QIODevice::WriteOnly);
        ExIconProvider provider;
        QVERIFY(!provider.icon(QFileInfo(path)).isNull());
        QCOMPARE(provider.cached_extensions(), 0);
    }

    void an_image_name_never_looks_at_the_working_directory()
    {
        QTemporaryDir dir;
        QFile(dir.filePath("PROBE.XYZ")).open(QIODevice::WriteOnly);
        const QString previous = QDir::currentPath();
        // Makes the bare name match a real file, which a lookup relative to the working directory
        // would find.
        QDir::setCurrent(dir.path());
        ExIconProvider provider;
        provider.icon(QFileInfo("PROBE.XYZ"));
        // Restored before the check, because a failing QCOMPARE returns at once and would leave
        // later tests in a deleted folder.
        QDir::setCurrent(previous);
        QCOMPARE(provider.cached_extensions(), 1);
    }

    void every_extension_gets_an_icon()
    {
        QVERIFY(!get_icon_for_extension("").isNull());
        QVERIFY(!get_icon_for_extension("no-such-extension-here").isNull());
    }

    // Without a desktop session the desktop's installed themes still serve:
    // a picture gets the theme's image icon, not the generic file icon.
    void known_types_get_the_desktop_icon()
    {
        if (!QFileInfo::exists("/usr/share/icons/Adwaita/index.theme")) QSKIP("no desktop icon theme installed");
        const QIcon generic = QFileIconProvider().icon(QAbstractFileIconProvider::File);
        const QIcon picture = get_icon_for_extension("png");
        QVERIFY(!picture.isNull());
        // A lookup that fell back to the generic file icon would still be non-null, so the two
        // must be shown to differ.
        QVERIFY(picture.cacheKey() != generic.cacheKey());
        QCOMPARE(picture.name(), QStringLiteral("image-x-generic"));
    }
};

QTEST_MAIN(IconProviderTest)
#include "icon_provider_test.moc"
