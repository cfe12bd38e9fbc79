// The main window's command handler: every document and editing command of
// the editor (new, open, save, close, extract, add, create folder, delete,
// properties, about), the document state and the window's feedback (enabled
// buttons, status bar, the unsaved-changes mark in the title).
//
// It is a plain object, not a QObject: the window's buttons and actions are
// connected straight to its commands. The window creates it first in its
// set-up, before any widget exists, so the constructor touches no widget.
#pragma once

#include <QModelIndexList>
#include <QString>

#include <memory>
#include <optional>

class ISOHandler;
class QMainWindow;
class QStandardItem;

class EventsHandler {
public:
    explicit EventsHandler(QMainWindow* main_window);
    ~EventsHandler();

    EventsHandler(const EventsHandler&) = delete;
    EventsHandler& operator=(const EventsHandler&) = delete;

    // ---- window feedback -------------------------------------------------
    // Disables the eight document buttons; called once at the end of the
    // window's set-up.
    void initialize_ui_states();
    // Recomputes the document buttons from both views' current selections
    // (the argument is accepted and not read). Does nothing without a document.
    void update_button_states(const QModelIndexList& selected_indexes);
    // Marks the document changed or unchanged: the flag, the Save button and
    // the " *" at the end of the window title. The views call it after a drop
    // and after a removal with the Delete key.
    void set_changes_state(bool changed);

    // ---- the eleven commands (buttons and shortcuts) ---------------------
    void toolbar_create_click();
    void toolbar_open_click();
    // True only when the image was written.
    bool toolbar_save_click();
    void toolbar_close_click();
    void toolbar_extract_click();
    void toolbar_addfile_click();
    void toolbar_addfolder_click();
    void toolbar_createfolder_click();
    void toolbar_delete_click();
    void toolbar_settings_click();
    void toolbar_about_click();

    // ---- shared checks -----------------------------------------------------
    // True when a direct child of parent_item bears new_name. Names are
    // compared case-folded and without an ISO 9660 version suffix (";1").
    bool _check_name_exists(const QStandardItem* parent_item, const QString& new_name) const;

    // True while a background operation's worker thread is running; no
    // other command may reach the image handler then.
    bool is_busy() const;

    // ---- document state (read only from outside) ---------------------------
    QMainWindow* main_window() const { return main_window_; }
    // The document's image handler; workers share it while they run.
    const std::shared_ptr<ISOHandler>& iso_handler() const { return iso_handler_; }
    bool has_changes() const { return has_changes_; }
    // The current image file; none for a new image that was never saved and
    // while no document is open.
    const std::optional<QString>& current_iso_path() const { return current_iso_path_; }

private:
    QMainWindow* const main_window_;
    std::shared_ptr<ISOHandler> iso_handler_;
    bool has_changes_ = false;
    std::optional<QString> current_iso_path_;
};
