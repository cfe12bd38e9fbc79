// The about dialog: the application icon, a title and description, the
// version, a link to the web site, the notice, and "Open Manual" / "Close".
#pragma once

#include <QDialog>

class QPushButton;
class QUrl;

class AboutWindow : public QDialog {
    Q_OBJECT
public:
    explicit AboutWindow(QWidget* parent = nullptr);

    // The address the web-site link opens: the site with the source and the
    // version as an encoded query.
    static QUrl website_link();

    // Opens the help window, or brings the open one forward.
    void open_manual();

    QPushButton* manual_button = nullptr;
    QPushButton* close_button = nullptr;
};
