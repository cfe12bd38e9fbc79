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
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ExtListView;
class ExtTreeView;
class ISOHandler;
class IsoInfoWindow;
class QLabel;
class QMainWindow;
class QObject;
class QStandardItem;
class QThread;
class QTimer;
class ReadBackProgress;
class QWidget;
class Ui_MainWindow;
struct AddInfo;
struct AddedItemRecord;
struct ExtractInfo;
struct ListingRecord;
struct LocalWalk;
struct TreeNodeRecord;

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
    // that added something.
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
    // The entries selected in the list (each the one item it was copied
    // from), else the item selected in the tree; the Delete button, the
    // window's Delete shortcut and the list's Delete key all end here.
    void toolbar_delete_click();
    void toolbar_settings_click();
    void toolbar_about_click();

    // ---- shared checks -----------------------------------------------------
    // True when a direct child of parent_item bears new_name: the rule that
    // drops onto either view follow too (entry_name_taken).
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
    struct AddRun;
    struct PendingEntry;

    // -- window access
    Ui_MainWindow& ui() const;
    ExtTreeView& tree() const;
    ExtListView& list() const;
    QStandardItem* root_item() const;
    bool has_document() const;
    // Logs and answers true while a worker runs: the command then does nothing.
    bool refuse_while_busy(const char* command) const;

    // -- feedback
    void _clear_statusbar();
    void _update_statusbar(const QString& iso_name);
    void _set_root_tip();
    void set_document_buttons_enabled(bool enabled);
    void _show_error(const QString& title, const QString& message);
    // "Unsaved Changes": true when the command may go on (after No, or after
    // Yes and a save that wrote the image).
    bool settle_unsaved_changes(bool yes_is_default);

    // -- document life cycle
    std::unique_ptr<QStandardItem> make_root_item() const;
    // Makes `root` (a detached tree) the document, read from `handler`; the
    // previous document is dropped.
    void install_document(std::unique_ptr<QStandardItem> root, std::shared_ptr<ISOHandler> handler,
                          const std::optional<QString>& iso_path);
    // Puts the window back into the state without a document.
    void remove_document(std::shared_ptr<ISOHandler> fresh_handler);
    void show_root(QStandardItem* root);
    QString iso_file_name() const;

    // -- open
    // Counts the image's entries with a fresh handler, then reads the image
    // directly or in the background into that handler.
    void open_counted(const QString& file_path);
    // `item_made` is called after each item is made.
    void _add_iso_items(QStandardItem* parent_item, const QList<ListingRecord>& items,
                        const std::function<void()>& item_made = {}) const;
    void _handle_batch_open(const QString& file_path, std::shared_ptr<ISOHandler> handler);
    // Reads the image just saved into the document, telling `progress` of
    // each step as it is done.
    bool _reopen_saved_iso(const QString& iso_path, ReadBackProgress* progress = nullptr);
    // Tells the user, in one warning, what the opened image holds that the
    // document does not show as recorded; nothing when there is no such entry.
    void warn_about_image_notes();

    // -- save
    // The save tree of the document (the root item's record).
    TreeNodeRecord _collect_tree_data() const;
    bool _save_new_iso();
    bool _save_as_new_iso();
    bool _save_modified_iso(const QString& target_path);
    bool _save_iso(const QString& save_path);
    std::optional<QString> ask_output_file(const QString& caption);

    // -- properties and new image
    IsoInfoWindow* open_properties_window(const QString& volume, const QString& publisher, bool joliet,
                                          bool udf, bool rock_ridge);
    void apply_new_image(IsoInfoWindow* window);
    void apply_properties(IsoInfoWindow* window);

    // -- delete; `removed` turns true once a row has left the document
    void delete_list_selection(bool& removed);
    void delete_tree_item(QStandardItem* item, bool& removed);

    // -- add
    QStandardItem* target_folder() const;
    bool check_chosen_names(const QStandardItem* target, const QStringList& paths);
    // Adds the walked entries at once, or in the background when there are
    // more than BATCH_ADD_THRESHOLD of them (by the command's count), then
    // names what the walk left out.
    void add_walked(QStandardItem* target, const LocalWalk& walk, qsizetype count, const QString& failure_prefix);
    void add_directly(QStandardItem* target, const LocalWalk& walk, const QString& failure_prefix);
    void show_added(QStandardItem* target);
    // The walked entries as the add worker takes them, each folder before
    // its contents, keyed below the target folder's key.
    AddInfo _prepare_add_info(const QStandardItem* target_item, const LocalWalk& walk) const;
    void _handle_batch_add(QStandardItem* target_item, const LocalWalk& walk);
    void _create_and_add_item(const AddedItemRecord& item_dict);
    void _queue_item_for_later(std::unique_ptr<QStandardItem> item, const QString& parent_path);
    void _process_pending_items();
    bool place_item(std::unique_ptr<QStandardItem>& item, const QString& parent_path, bool from_queue);
    int finish_add_run();
    void drop_pending_items(const char* reason);

    // -- extract
    std::optional<ExtractInfo> _prepare_extract_info();

    // -- background operations
    // Keeps the thread among the running operations until it has finished,
    // then releases it and its worker; `cancel` stops the worker.
    void track_operation(QThread* thread, QObject* worker, std::function<void()> cancel);
    void cancel_and_wait_for_operations();
    bool close_main_window_allowed();

    QMainWindow* const main_window_;
    std::shared_ptr<ISOHandler> iso_handler_;
    bool has_changes_ = false;
    std::optional<QString> current_iso_path_;

    // The status bar sections of the latest _update_statusbar.
    std::vector<QPointer<QLabel>> status_sections_;
    // The volume properties window while it is open (it has no parent).
    QPointer<IsoInfoWindow> properties_window_;

    struct RunningOperation {
        QPointer<QThread> thread;
        std::function<void()> cancel;
    };
    std::vector<RunningOperation> running_;
    QPointer<QObject> close_guard_;  // event filter on the main window, its child

    // The background add under way and its retry timer.
    std::unique_ptr<AddRun> add_run_;
    std::unique_ptr<QTimer> _process_timer;

    // The latest extraction's progress window.
    QPointer<QWidget> progress_window;
};
