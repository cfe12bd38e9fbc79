#include "ui/MainWindow.h"

#include "app/Predefined.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QListView>
#include <QSplitter>
#include <QStatusBar>
#include <QTreeView>

void Ui_MainWindow::setupUi(QMainWindow* MainWindow)
{
    if (MainWindow->objectName().isEmpty()) MainWindow->setObjectName("MainWindow");
    MainWindow->resize(1024, 768);
    MainWindow->setMinimumSize(800, 600);

    centralwidget = new QWidget(MainWindow);
    centralwidget->setObjectName("centralwidget");
    auto* layout = new QHBoxLayout(centralwidget);
    layout->setContentsMargins(2, 2, 2, 2);
    splitter = new QSplitter(Qt::Horizontal, centralwidget);
    splitter->setObjectName("splitter");
    treeView = new QTreeView;
    treeView->setObjectName("treeView");
    listView = new QListView;
    listView->setObjectName("listView");
    splitter->addWidget(treeView);
    splitter->addWidget(listView);
    layout->addWidget(splitter);
    MainWindow->setCentralWidget(centralwidget);

    statusbar = new QStatusBar(MainWindow);
    statusbar->setObjectName("statusbar");
    MainWindow->setStatusBar(statusbar);

    update_ui_state(MainWindow);
}

void Ui_MainWindow::update_ui_state(QMainWindow* MainWindow)
{
    MainWindow->setWindowTitle(QCoreApplication::translate(
        "MainWindow", (Predefined::MAIN_TITLE + " " + Predefined::VERSION).toUtf8().constData(), nullptr));
}
