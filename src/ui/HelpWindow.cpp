/*
 * Shows the manual in a text browser inside its own window and settles every activated link in
 * follow_link(), because the browser's own link opening is turned off.
 */
#include "ui/HelpWindow.h"

#include "ui/LinkPolicy.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

QPointer<HelpWindow> HelpWindow::_instance;

HelpWindow* HelpWindow::get_instance(QWidget* parent)
{
    // The QPointer turns null by itself when a parent deletes the window. A hidden window counts
    // as none too, so the caller must show() the result for the next call to find it.
    if (_instance.isNull() || !_instance->isVisible()) {
        _instance = new HelpWindow(parent);
        return _instance;
    }
    _instance->activateWindow();
    _instance->raise();
    return _instance;
}

QString HelpWindow::help_folder()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath("help");
}

HelpWindow::HelpWindow(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle("Tolvan ZOR Uzoror Manual");
    resize(900, 700);
    setMinimumSize(800, 600);

    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);

    browser = new QTextBrowser(central);
    // Every activated link comes to follow_link(), which decides where it may go.
    browser->setOpenLinks(false);
    browser->setOpenExternalLinks(false);
    connect(browser, &QTextBrowser::anchorClicked, this, &HelpWindow::follow_link);
    layout->addWidget(browser);

    browser->setSource(QUrl::fromLocalFile(QDir(help_folder()).filePath("manual.html")));
}

void HelpWindow::follow_link(const QUrl& link)
{
    // Links in a page may be relative: page.html is completed against the current page's address,
    // since both tests below need an absolute one.
    const QUrl target = browser->source().resolved(link);
    if (is_file_inside_folder(target, help_folder()))
        browser->setSource(target);
    else if (is_web_link(target))
        QDesktopServices::openUrl(target);
}
