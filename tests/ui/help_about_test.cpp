// The help window and the about dialog: one help window at a time, and which
// links they follow.
#include "app/Predefined.h"
#include "support/ScriptedDialogs.h"
#include "ui/AboutWindow.h"
#include "ui/HelpWindow.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QtTest>

// Stands in for the desktop's browser: records what it was asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // setUrlHandler finds this slot by its name "open", so it must stay a slot that takes one
    // QUrl.
    void open(const QUrl& url) { opened << url; }
};

namespace {

// A failed QVERIFY here records the failure but returns only from this helper, so the calling test
// goes on. The file is closed, and its content flushed, when the function returns.
void write_file(const QString& path, const QByteArray& content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Matches the whole text, not a part of it, and gives null when no label has it.
QLabel* label_with_text(const QWidget& parent, const QString& text)
{
    for (QLabel* label : parent.findChildren<QLabel*>())
        if (label->text() == text) return label;
    return nullptr;
}

QLabel* link_label(const QWidget& parent)
{
    for (QLabel* label : parent.findChildren<QLabel*>())
        if (label->text().contains("<a ")) return label;
    return nullptr;
}

}  // namespace

// The tests share the recorder and one real help folder on disk. Qt Test runs the slots in the
// order they are declared, and the first test needs the folder to be absent, so tests that write a
// manual must stay below it.
class HelpAboutTest : public QObject {
    Q_OBJECT

    UrlRecorder browser;
    QString help;

private slots:
    void initTestCase()
    {
        // mailto and ftp are caught too, although the windows must not forward them: a link let
        // through by mistake is then recorded and fails the test instead of starting a program on
        // the desktop.
        for (const char* scheme : {"http", "https", "mailto", "ftp"})
            QDesktopServices::setUrlHandler(scheme, &browser, "open");
        help = HelpWindow::help_folder();
        // Removes what an earlier run may have left, so that the first test really finds no help
        // folder.
        QDir(help).removeRecursively();
    }

    void cleanupTestCase()
    {
        QDir(help).removeRecursively();
        for (const char* scheme : {"http", "https", "mailto", "ftp"}) QDesktopServices::unsetUrlHandler(scheme);
    }

    // Runs before every test function, so addresses recorded by one test cannot satisfy or fail
    // the next.
    void init() { browser.opened.clear(); }

    void without_a_help_folder_the_window_opens_empty()
    {
        // Owning the window here destroys it at the end of the test; the next test needs one that
        // reads the manual it has just written.
        std::unique_ptr<HelpWindow> window(HelpWindow::get_instance());
        window->show();
        QVERIFY(window->browser->toPlainText().isEmpty());
        QCOMPARE(window->windowTitle(), QString("Tolvan ZOR Uzoror Manual"));
        QCOMPARE(window->size(), QSize(900, 700));
        QCOMPARE(window->minimumSize(), QSize(800, 600));
    }

    void links_inside_the_help_folder_open_in_place_web_links_on_the_desktop_others_nowhere()
    {
        QVERIFY(QDir().mkpath(help + "/pages"));
        write_file(help + "/manual.html", "<h1>Manual</h1><a href=\"pages/two.html\">two</a><p id=\"end\">end</p>");
        write_file(help + "/pages/two.html", "<h1>Page two</h1>");
        // Placed beside the help folder, not in it, so the refusal further down concerns a file
        // that does exist.
        write_file(help + "/../outside.html", "<h1>Outside</h1>");

        std::unique_ptr<HelpWindow> window(HelpWindow::get_instance());
        window->show();
        QTextBrowser* page = window->browser;
        QVERIFY(page->toPlainText().startsWith("Manual"));
        const QUrl manual = page->source();

        // Null in both expectations means the link must leave the page as it was and reach no
        // browser.
        struct Case {
            const char* link;
            const char* opened_in_place;  // file name shown afterwards, or null
            const char* handed_to_desktop;  // address opened outside, or null
        };
        // The order matters, because every link is followed from the page that the one before left
        // open. The first moves to pages/two.html, from where "../manual.html#end" leads back to
        // the manual; from there "../outside.html" points out of the help folder.
        const Case cases[] = {
            {"pages/two.html", "two.html", nullptr},
            {"../manual.html#end", "manual.html", nullptr},
            {"../outside.html", nullptr, nullptr},
            {"file:///etc/hostname", nullptr, nullptr},
            {"mailto:someone@example.org", nullptr, nullptr},
            {"ftp://example.org/file", nullptr, nullptr},
            {"javascript:alert(1)", nullptr, nullptr},
            {"https://example.org/docs?a=1", nullptr, "https://example.org/docs?a=1"},
            {"http://example.org/", nullptr, "http://example.org/"},
        };
        for (const Case& c : cases) {
            const QUrl before = page->source();
            browser.opened.clear();
            // Emitting the signal takes the same path as a click without having to find the link's
            // position in the rendered text.
            emit page->anchorClicked(QUrl(c.link));
            if (c.opened_in_place)
                QCOMPARE(QFileInfo(page->source().toLocalFile()).fileName(), QString(c.opened_in_place));
            else
                QCOMPARE(page->source(), before);
            if (c.handed_to_desktop)
                QCOMPARE(browser.opened, QList<QUrl>{QUrl(c.handed_to_desktop)});
            else
                QVERIFY2(browser.opened.isEmpty(), c.link);
        }
        // The second case was the last to change the page, so the manual must still be shown.
        // toLocalFile() leaves out the "#end" fragment.
        QVERIFY(page->source().toLocalFile().endsWith("manual.html"));
        Q_UNUSED(manual);
        // This file lies outside the help folder, so cleanupTestCase would not remove it.
        QFile::remove(help + "/../outside.html");
    }

    void one_help_window_at_a_time()
    {
        QVERIFY(QDir().mkpath(help));
        write_file(help + "/manual.html", "<h1>Manual</h1>");
        QWidget owner;
        HelpWindow* first = HelpWindow::get_instance(&owner);
        first->show();
        QCOMPARE(HelpWindow::get_instance(), first);  // open: the same window comes forward
        first->close();
        HelpWindow* second = HelpWindow::get_instance(&owner);
        // Only the two addresses are compared; the first window must not be used once it has been
        // closed.
        QVERIFY(second != first);  // closed: a new one, reading the manual again
        QVERIFY(second->browser->toPlainText().startsWith("Manual"));
    }

    void shipped_manual_is_beside_the_program_and_its_links_lead_somewhere()
    {
        QFile manual(qEnvironmentVariable("VARDEX_BUILD_DIR") + "/help/manual.html");
        QVERIFY2(manual.open(QIODevice::ReadOnly), qPrintable(manual.fileName()));
        const QString html = QString::fromUtf8(manual.readAll());
        QVERIFY(html.contains("<title>Tolvan ZOR Uzoror Manual</title>"));
        // Picks out links within the page and captures the target without its "#". For example,
        // href="#intro" requires name="intro" somewhere in the text; an id attribute would not
        // count.
        const QRegularExpression link("href=\"#([^\"]+)\"");
        int links = 0;
        for (const QRegularExpressionMatch& m : link.globalMatch(html)) {
            ++links;
            QVERIFY2(html.contains("name=\"" + m.captured(1) + "\""), qPrintable(m.captured(1)));
        }
        // Without this, a manual with no such links would pass, as the loop would have nothing to
        // check.
        QVERIFY(links > 0);
    }

    void about_dialog_shows_version_link_and_notice()
    {
        AboutWindow about;
        QCOMPARE(about.windowTitle(), QString("About Tolvan ZOR Uzoror"));
        QCOMPARE(about.minimumSize(), QSize(500, 260));
        QCOMPARE(about.maximumSize(), QSize(500, 260));
        QCOMPARE(about.windowModality(), Qt::WindowModal);
        QVERIFY(label_with_text(about, "Version: " + Predefined::VERSION));
        QLabel* notice = label_with_text(about, Predefined::COPYRIGHT);
        QVERIFY(notice);
        // Plain text keeps characters such as "<" in the notice from being read as markup.
        QCOMPARE(notice->textFormat(), Qt::PlainText);
        QCOMPARE(Predefined::COPYRIGHT.count('\n'), 1);  // a notice of two lines
        // Everything fits into the fixed size: nothing is squeezed or clipped.
        const QSize needed = about.layout()->minimumSize();
        // The layout's own minimum must fit into 500 by 260, since the user cannot enlarge the
        // dialog.
        QVERIFY2(needed.width() <= 500 && needed.height() <= 260,
                 qPrintable(QString("%1x%2").arg(needed.width()).arg(needed.height())));
        QCOMPARE(AboutWindow::website_link(),
                 QUrl(Predefined::WEBSITE + "?source=app&version=" + Predefined::VERSION));

        QLabel* link = link_label(about);
        QVERIFY(link);
        // The address sits in an HTML attribute, so the "&" between its two parameters must appear
        // there as "&amp;".
        QVERIFY(link->text().contains(
            "href=\"" + AboutWindow::website_link().toString(QUrl::FullyEncoded).toHtmlEscaped() + "\""));
        QVERIFY(link->text().contains(">" + Predefined::WEBSITE.toHtmlEscaped() + "</a>"));
        // With openExternalLinks on, the label would open any link by itself and the dialog could
        // not choose which to follow.
        QVERIFY(!link->openExternalLinks());

        emit link->linkActivated(AboutWindow::website_link().toString(QUrl::FullyEncoded));
        QCOMPARE(browser.opened, QList<QUrl>{AboutWindow::website_link()});
        browser.opened.clear();
        // Only the website link may go out; other schemes and text that is no address must be
        // ignored.
        for (const char* other : {"file:///etc/passwd", "mailto:a@b.c", "javascript:x", "not a url"})
            emit link->linkActivated(other);
        QVERIFY(browser.opened.isEmpty());
    }

    void open_manual_twice_gives_one_help_window_that_outlives_the_dialog()
    {
        QVERIFY(QDir().mkpath(help));
        write_file(help + "/manual.html", "<h1>Manual</h1>");
        QWidget main_window;
        auto* about = new AboutWindow(&main_window);
        about->show();
        QTest::mouseClick(about->manual_button, Qt::LeftButton);
        // Asked for without a parent while the window is open, this returns the one the button
        // made.
        HelpWindow* help_window = HelpWindow::get_instance();
        QVERIFY(help_window->isVisible());
        QTest::mouseClick(about->manual_button, Qt::LeftButton);
        // The help window is a descendant of the dialog. It therefore survives the dialog being
        // closed, which only hides it, but would be destroyed along with the dialog object.
        QCOMPARE(about->findChildren<HelpWindow*>().size(), 1);

        QTest::mouseClick(about->close_button, Qt::LeftButton);
        QVERIFY(!about->isVisible());
        QCOMPARE(about->result(), int(QDialog::Accepted));
        QVERIFY(help_window->isVisible());
    }
};

QTEST_MAIN(HelpAboutTest)
#include "help_about_test.moc"
