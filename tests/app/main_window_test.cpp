// The editor's main window class: the form built on the window itself, two
// panes that cannot be collapsed with their first widths, the icon and the
// title.
#include "app/MyMainWindow.h"
#include "app/Predefined.h"
#include "iso/ImageLibraryLoader.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

class MyMainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The command handler's image handler needs the library the build
        // put at the top of the build tree (two levels above this test).
        QString build = qEnvironmentVariable("VARDEX_BUILD_DIR");
        if (build.isEmpty()) build = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../..");
        ImageLibraryLoader::search_path().prepend(build);
        ImageLibraryLoader::ensure_loaded();
    }

    void panes_keep_their_place_and_share_the_width_as_set()
    {
        MyMainWindow window;
        QCOMPARE(window.splitter->orientation(), Qt::Horizontal);
        QCOMPARE(window.splitter->count(), 2);
        QCOMPARE(window.splitter->widget(0), static_cast<QWidget*>(window.treeView));
        QCOMPARE(window.splitter->widget(1), static_cast<QWidget*>(window.listView));
        QVERIFY(!window.splitter->isCollapsible(0));
        QVERIFY(!window.splitter->isCollapsible(1));

        // Shown, the panes share the splitter's width as 302 to 700.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QList<int> sizes = window.splitter->sizes();
        const int total = sizes[0] + sizes[1];
        QCOMPARE(total, window.splitter->width() - window.splitter->handleWidth());
        QVERIFY2(std::abs(sizes[0] - qRound(302.0 * total / 1002)) <= 1, qPrintable(QString::number(sizes[0])));
    }

    void title_and_icon()
    {
        MyMainWindow window;
        QCOMPARE(window.windowTitle(), QStringLiteral("Tolvan ZOR Uzoror ") + Predefined::VERSION);
        QVERIFY(!window.windowIcon().isNull());
        QCOMPARE(window.windowIcon().pixmap(32).toImage(),
                 QIcon(QStringLiteral(":/icons/main_icon")).pixmap(32).toImage());
    }
};

int main(int argc, char** argv)
{
    // Logs of the window's modules go to a folder of this run.
    const QTemporaryDir state_home;
    setenv("XDG_STATE_HOME", QFile::encodeName(state_home.path()).constData(), 1);
    QApplication app(argc, argv);
    MyMainWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "main_window_test.moc"
