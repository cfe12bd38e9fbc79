// The main window's form, written by hand: setupUi() builds the command
// handler, the tree and the list side by side, the toolbar of eleven animated
// buttons, six window-wide shortcuts and every connection between them. The
// window class derives from QMainWindow and Ui_MainWindow and calls setupUi
// on itself; the commands and the views reach the members below through it.
#pragma once

#include "ui/AnimatedButtons.h"
#include "ui/ExtListView.h"
#include "ui/ExtTreeView.h"

#include <QMainWindow>

#include <memory>

class EventsHandler;
class QAction;
class QHBoxLayout;
class QItemSelection;
class QMenuBar;
class QSplitter;
class QStatusBar;
class QToolBar;

class Ui_MainWindow {
public:
    Ui_MainWindow();
    virtual ~Ui_MainWindow();
    Ui_MainWindow(const Ui_MainWindow&) = delete;
    Ui_MainWindow& operator=(const Ui_MainWindow&) = delete;

    void setupUi(QMainWindow* MainWindow);
    // The window title: the application title and the version.
    void update_ui_state(QMainWindow* MainWindow);
    // The title without the unsaved-changes mark: the application title and
    // the version joined by a blank.
    static QString base_title();
    // The list shows the children of the first newly selected tree item; a
    // change that only deselects leaves the list as it is.
    void handle_tree_selection_changed(const QItemSelection& selected, const QItemSelection& deselected);

    std::unique_ptr<EventsHandler> events_handler;

    QWidget* centralwidget = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    QWidget* widget = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QSplitter* splitter = nullptr;
    ExtTreeView* treeView = nullptr;
    ExtListView* listView = nullptr;
    QMenuBar* menubar = nullptr;
    QStatusBar* statusbar = nullptr;
    QToolBar* toolBar = nullptr;

    AnimatedToolBarButton* createButton = nullptr;
    AnimatedToolBarButton* openButton = nullptr;
    AnimatedToolBarButton* saveButton = nullptr;
    AnimatedToolBarButton* closeButton = nullptr;
    AnimatedToolBarButton* extractButton = nullptr;
    AnimatedToolBarButton* addfileButton = nullptr;
    AnimatedToolBarButton* addfolderButton = nullptr;
    AnimatedToolBarButton* createfolderButton = nullptr;
    AnimatedToolBarButton* deleteButton = nullptr;
    AnimatedToolBarButton* settingsButton = nullptr;
    AnimatedToolBarButton* aboutButton = nullptr;

    QAction* actionCreate = nullptr;
    QAction* actionOpen = nullptr;
    QAction* actionSave = nullptr;
    QAction* actionSaveAs = nullptr;
    QAction* actionDelete = nullptr;
    QAction* actionSettings = nullptr;

private:
    void create_central_area(QMainWindow* MainWindow);
    void create_toolbar(QMainWindow* MainWindow);
    void connect_buttons();
    void create_actions(QMainWindow* MainWindow);
    void connect_selections();

    // The context of every connection that reaches events_handler: it goes
    // before the handler does, so no signal of a dying widget can reach a
    // handler that is already gone.
    std::unique_ptr<QObject> handler_connections;
};

// The command handler of the main window that holds this widget, or null.
EventsHandler* events_handler_of(const QWidget* widget);
