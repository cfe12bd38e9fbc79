// The main window's form: builds the widgets onto the window it is given.
#pragma once

#include <QMainWindow>

class QSplitter;
class QStatusBar;
class QWidget;

class Ui_MainWindow {
public:
    void setupUi(QMainWindow* MainWindow);
    void update_ui_state(QMainWindow* MainWindow);

    QWidget* centralwidget = nullptr;
    QSplitter* splitter = nullptr;
    QWidget* treeView = nullptr;
    QWidget* listView = nullptr;
    QStatusBar* statusbar = nullptr;
};
