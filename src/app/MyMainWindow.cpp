/*
 * Builds the main window from its form, then adjusts the splitter, icon and state.
 */
#include "app/MyMainWindow.h"

#include "app/Predefined.h"

#include <QIcon>
#include <QSplitter>

MyMainWindow::MyMainWindow(QWidget* parent) : QMainWindow(parent)
{
    // Must come first: it creates the splitter used below.
    setupUi(this);
    splitter->setCollapsible(0, false);
    splitter->setCollapsible(1, false);
    splitter->setSizes(Predefined::SPLITTER_SIZES);
    setWindowIcon(QIcon(QStringLiteral(":/icons/main_icon")));
    update_ui_state(this);
}
