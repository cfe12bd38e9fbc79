/*
 * Builds the main window's widgets and routes their signals to the command handler. setupUi()
 * makes the connection context and the handler first, then the views, the tool bar and the
 * shortcuts, because the connecting methods read those members and need them filled. Buttons and
 * shortcuts end in the same handler methods, each through run_command(), so no exception leaves a
 * slot. A new selection in the tree refills the list and then, like one in the list, updates the
 * button states.
 */
#include "ui/MainWindow.h"

#include "app/Logger.h"
#include "app/Predefined.h"
#include "commands/ActionHandler.h"

#include <QAction>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QItemSelection>
#include <QKeySequence>
#include <QLocale>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>

#include <exception>

namespace {

// Runs a command from a signal. Commands report their own failures; should
// one still escape, it is logged here and goes no further than the slot.
template <class Command>
void run_command(Command&& command) noexcept
{
    // The function is noexcept, so an exception that got past these handlers would end the
    // program; the second one covers types not derived from std::exception.
    try {
        command();
    } catch (const std::exception& error) {
        get_logger("MainWindow").exception("Uncaught exception: " + QString::fromUtf8(error.what()));
    } catch (...) {
        get_logger("MainWindow").exception("Uncaught exception: unknown failure");
    }
}

// The button has no parent yet; it gets its owner when create_toolbar() adds it to the tool bar.
AnimatedToolBarButton* make_button(const QString& icon_key, const QString& text, const QString& tooltip)
{
    auto* button = new AnimatedToolBarButton(ICONS.value(icon_key), text);
    button->current_animation_type = AnimationState::PULSE;
    button->setToolTip(tooltip);
    return button;
}

}  // namespace

// Defined here and not in the header because std::unique_ptr needs the complete EventsHandler to
// destroy it, and the header only declares that class.
Ui_MainWindow::Ui_MainWindow() = default;

Ui_MainWindow::~Ui_MainWindow()
{
    // Deleting the context object cuts every connection made with it. In a window class with
    // QMainWindow as its first base, this destructor runs before QMainWindow deletes the child
    // widgets, so those can still emit signals after the handler is gone. Keep this order.
    handler_connections.reset();
    events_handler.reset();
}

EventsHandler* events_handler_of(const QWidget* widget)
{
    if (!widget) return nullptr;
    // window() gives the top-level ancestor, so a widget inside a separate dialog yields null
    // here. The cast goes sideways from QWidget to the other base of the window class, which
    // static_cast could not do.
    auto* window = dynamic_cast<Ui_MainWindow*>(widget->window());
    return window ? window->events_handler.get() : nullptr;
}

void Ui_MainWindow::setupUi(QMainWindow* MainWindow)
{
    if (MainWindow->objectName().isEmpty()) MainWindow->setObjectName("MainWindow");
    MainWindow->resize(1024, 768);
    MainWindow->setMinimumSize(800, 600);

    // Both objects must exist before any connecting method runs, since those take raw pointers
    // from them. The handler's constructor runs while the views and buttons are still null.
    handler_connections = std::make_unique<QObject>();
    events_handler = std::make_unique<EventsHandler>(MainWindow);

    // Child widgets inherit this locale unless they set their own, so they do not follow the
    // system's regional settings.
    MainWindow->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    MainWindow->setToolButtonStyle(Qt::ToolButtonFollowStyle);

    create_central_area(MainWindow);

    menubar = new QMenuBar(MainWindow);
    menubar->setObjectName("menubar");
    menubar->setGeometry(QRect(0, 0, 1024, 33));
    MainWindow->setMenuBar(menubar);
    statusbar = new QStatusBar(MainWindow);
    statusbar->setObjectName("statusbar");
    MainWindow->setStatusBar(statusbar);

    create_toolbar(MainWindow);
    connect_buttons();
    create_actions(MainWindow);
    connect_selections();

    // Comes after all widgets and connections are in place, so the handler finds the views and
    // buttons filled in.
    events_handler->initialize_ui_states();
    update_ui_state(MainWindow);
}

void Ui_MainWindow::create_central_area(QMainWindow* MainWindow)
{
    centralwidget = new QWidget(MainWindow);
    centralwidget->setObjectName("centralwidget");
    horizontalLayout_2 = new QHBoxLayout(centralwidget);
    horizontalLayout_2->setObjectName("horizontalLayout_2");
    horizontalLayout_2->setSpacing(6);
    horizontalLayout_2->setSizeConstraint(QLayout::SetMaximumSize);
    horizontalLayout_2->setContentsMargins(2, 2, 2, 2);

    widget = new QWidget(centralwidget);
    widget->setObjectName("widget");
    widget->setLayoutDirection(Qt::LeftToRight);
    horizontalLayout = new QHBoxLayout(widget);
    horizontalLayout->setObjectName("horizontalLayout");
    horizontalLayout->setSpacing(2);
    horizontalLayout->setContentsMargins(2, 2, 2, 2);

    splitter = new QSplitter(widget);
    splitter->setObjectName("splitter");
    splitter->setMinimumSize(QSize(100, 100));
    splitter->setOrientation(Qt::Horizontal);

    // Made without a parent; the splitter takes ownership in addWidget().
    treeView = new ExtTreeView();
    treeView->setObjectName("treeView");
    treeView->setMinimumSize(QSize(0, 0));
    treeView->setMouseTracking(true);
    splitter->addWidget(treeView);

    // The list is built on the tree, so the tree must be made first.
    listView = new ExtListView(treeView);
    listView->setObjectName("listView");
    listView->setMinimumSize(QSize(0, 0));
    splitter->addWidget(listView);

    horizontalLayout->addWidget(splitter);
    horizontalLayout_2->addWidget(widget);
    MainWindow->setCentralWidget(centralwidget);
}

void Ui_MainWindow::create_toolbar(QMainWindow* MainWindow)
{
    toolBar = new QToolBar(MainWindow);
    toolBar->setObjectName("toolBar");
    toolBar->setIconSize(QSize(48, 48));
    toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    MainWindow->addToolBar(Qt::TopToolBarArea, toolBar);
    toolBar->setStyleSheet("QToolBar { border: none; spacing: 4px; padding: 2px; }");

    createButton = make_button("new_iso", "Create", "Create a New ISO File");
    openButton = make_button("open_iso", "Open", "Open an Existing ISO File");
    saveButton = make_button("save_iso", "Save", "Save the ISO File");
    // Save and Close start disabled, as no document is open yet.
    saveButton->setEnabled(false);
    closeButton = make_button("close_iso", "Close", "Close the ISO File");
    closeButton->setEnabled(false);
    extractButton = make_button("extract", "Extract...", "Extract File/Folder from ISO");
    addfileButton = make_button("add_file", "Add Files", "Add Files to ISO");
    addfolderButton = make_button("add_folder", "Add Folder", "Add Folder to ISO");
    createfolderButton = make_button("create_folder", "Create Folder", "Create a Folder to ISO");
    deleteButton = make_button("delete", "Delete", "Delete Files/Folders");
    settingsButton = make_button("properties", "Properties", "Configure ISO Properties");
    aboutButton = make_button("about", "About", "About Tolvan ZOR Uzoror");

    toolBar->addWidget(createButton);
    toolBar->addWidget(openButton);
    toolBar->addWidget(saveButton);
    toolBar->addWidget(closeButton);
    toolBar->addSeparator();
    toolBar->addWidget(extractButton);
    toolBar->addSeparator();
    toolBar->addWidget(addfileButton);
    toolBar->addWidget(addfolderButton);
    toolBar->addWidget(createfolderButton);
    toolBar->addWidget(deleteButton);
    toolBar->addWidget(settingsButton);
    toolBar->addSeparator();
    toolBar->addWidget(aboutButton);
}

void Ui_MainWindow::connect_buttons()
{
    QObject* const context = handler_connections.get();
    EventsHandler* const handler = events_handler.get();
    // The slot keeps a copy of the command, which holds only the raw handler pointer. That pointer
    // stays good because the connection ends with the context, before the handler is destroyed.
    const auto connect_click = [context](AnimatedToolBarButton* button, auto command) {
        QObject::connect(button, &QToolButton::clicked, context, [command] { run_command(command); });
    };
    connect_click(aboutButton, [handler] { handler->toolbar_about_click(); });
    connect_click(createButton, [handler] { handler->toolbar_create_click(); });
    connect_click(openButton, [handler] { handler->toolbar_open_click(); });
    connect_click(saveButton, [handler] { handler->toolbar_save_click(); });
    connect_click(closeButton, [handler] { handler->toolbar_close_click(); });
    connect_click(extractButton, [handler] { handler->toolbar_extract_click(); });
    connect_click(addfileButton, [handler] { handler->toolbar_addfile_click(); });
    connect_click(addfolderButton, [handler] { handler->toolbar_addfolder_click(); });
    connect_click(createfolderButton, [handler] { handler->toolbar_createfolder_click(); });
    connect_click(deleteButton, [handler] { handler->toolbar_delete_click(); });
    connect_click(settingsButton, [handler] { handler->toolbar_settings_click(); });
}

void Ui_MainWindow::create_actions(QMainWindow* MainWindow)
{
    QObject* const context = handler_connections.get();
    EventsHandler* const handler = events_handler.get();
    // Same wiring as the buttons: the window owns the action, while the connection depends on the
    // context object and ends with it.
    const auto make_action = [MainWindow, context](const QString& name, const QKeySequence& shortcut,
                                                   auto command) {
        auto* action = new QAction(MainWindow);
        action->setObjectName(name);
        QObject::connect(action, &QAction::triggered, context, [command] { run_command(command); });
        action->setShortcut(shortcut);
        return action;
    };
    actionCreate = make_action("actionCreate", QKeySequence::New, [handler] { handler->toolbar_create_click(); });
    actionOpen = make_action("actionOpen", QKeySequence::Open, [handler] { handler->toolbar_open_click(); });
    actionSave = make_action("actionSave", QKeySequence::Save, [handler] { handler->toolbar_save_click(); });
    actionSaveAs = make_action("actionSaveAs", QKeySequence("Ctrl+Shift+S"),
                               [handler] { handler->toolbar_save_click(); });
    actionDelete = make_action("actionDelete", QKeySequence::Delete, [handler] { handler->toolbar_delete_click(); });
    actionSettings = make_action("actionSettings", QKeySequence("Alt+Return"),
                                 [handler] { handler->toolbar_settings_click(); });

    // No menu or tool bar holds these actions, and a shortcut works only once its action belongs
    // to a widget. Added to the window, they respond while it is the active one.
    MainWindow->addAction(actionCreate);
    MainWindow->addAction(actionOpen);
    MainWindow->addAction(actionSave);
    MainWindow->addAction(actionSaveAs);
    MainWindow->addAction(actionDelete);
    MainWindow->addAction(actionSettings);
}

void Ui_MainWindow::connect_selections()
{
    QObject* const context = handler_connections.get();
    EventsHandler* const handler = events_handler.get();

    // These connections belong to the selection model each view has now. A later setModel() on a
    // view would give it a new selection model, and changes there would no longer arrive here.
    QObject::connect(treeView->selectionModel(), &QItemSelectionModel::selectionChanged, context,
                     [this](const QItemSelection& selected, const QItemSelection& deselected) {
                         run_command([&] { handle_tree_selection_changed(selected, deselected); });
                     });
    treeView->setMouseTracking(true);
    // Slots run in the order they were connected, so the list already shows the new folder when
    // the button states are updated.
    QObject::connect(treeView->selectionModel(), &QItemSelectionModel::selectionChanged, context,
                     [handler](const QItemSelection& selected, const QItemSelection&) {
                         // selected holds only what this change added, not the whole selection; a
                         // change that only deselects passes an empty list.
                         run_command([&] { handler->update_button_states(selected.indexes()); });
                     });
    QObject::connect(listView->selectionModel(), &QItemSelectionModel::selectionChanged, context,
                     [handler](const QItemSelection& selected, const QItemSelection&) {
                         run_command([&] { handler->update_button_states(selected.indexes()); });
                     });
}

void Ui_MainWindow::update_ui_state(QMainWindow* MainWindow) { MainWindow->setWindowTitle(base_title()); }

QString Ui_MainWindow::base_title()
{
    // translate() takes UTF-8 characters, and the named array keeps them alive during the call.
    // Without a matching translation it returns the text unchanged.
    const QByteArray title = (Predefined::MAIN_TITLE + " " + Predefined::VERSION).toUtf8();
    return QCoreApplication::translate("MainWindow", title.constData(), nullptr);
}

void Ui_MainWindow::handle_tree_selection_changed(const QItemSelection& selected, const QItemSelection&)
{
    const QModelIndexList indexes = selected.indexes();
    if (indexes.isEmpty()) return;
    // When one change selects several items, only the first index of the first range decides what
    // the list shows.
    listView->update_list_view_from_tree(indexes.first());
}
