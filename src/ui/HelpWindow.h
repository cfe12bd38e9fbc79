// The manual (help/manual.html beside the executable) in a read-only
// browser. One help window at a time: get_instance() makes one when there is
// none or the last was closed, and otherwise brings the open one forward.
//
// Links: pages inside the help folder open in place, http and https links go
// to the desktop's browser, every other link is ignored.
#pragma once

#include <QMainWindow>
#include <QPointer>

class QTextBrowser;
class QUrl;

class HelpWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* parent = nullptr);

    // The help window to show (the caller calls show()); never null.
    static HelpWindow* get_instance(QWidget* parent = nullptr);

    // The folder that holds the manual: "help" beside the executable.
    static QString help_folder();

    QTextBrowser* browser = nullptr;

private:
    void follow_link(const QUrl& link);

    static QPointer<HelpWindow> _instance;
};
