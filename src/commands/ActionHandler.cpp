#include "commands/ActionHandler.h"

// Stub bodies: the commands land one by one.

EventsHandler::EventsHandler(QMainWindow* main_window) : main_window_(main_window) {}
EventsHandler::~EventsHandler() = default;

void EventsHandler::initialize_ui_states() {}
void EventsHandler::update_button_states(const QModelIndexList&) {}
void EventsHandler::set_changes_state(bool changed) { has_changes_ = changed; }

void EventsHandler::toolbar_create_click() {}
void EventsHandler::toolbar_open_click() {}
bool EventsHandler::toolbar_save_click() { return false; }
void EventsHandler::toolbar_close_click() {}
void EventsHandler::toolbar_extract_click() {}
void EventsHandler::toolbar_addfile_click() {}
void EventsHandler::toolbar_addfolder_click() {}
void EventsHandler::toolbar_createfolder_click() {}
void EventsHandler::toolbar_delete_click() {}
void EventsHandler::toolbar_settings_click() {}
void EventsHandler::toolbar_about_click() {}

bool EventsHandler::_check_name_exists(const QStandardItem*, const QString&) const { return false; }
bool EventsHandler::is_busy() const { return false; }
