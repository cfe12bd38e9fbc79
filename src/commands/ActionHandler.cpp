// The command handler's core: its state, the window's feedback (buttons,
// title mark, status bar, root tooltip), the shared error box and name check,
// and the bookkeeping of background operations. The commands themselves live
// in the other files of this folder.
#include "commands/ActionHandler.h"

#include "app/Logger.h"
#include "commands/AddRun.h"
#include "commands/CommandSupport.h"
#include "commands/FeedbackText.h"
#include "commands/PathRules.h"
#include "iso/ISOHandler.h"
#include "ui/Dialogs.h"
#include "ui/DocumentItems.h"
#include "ui/ExtViews.h"
#include "ui/InfoWindow.h"
#include "ui/ItemRoles.h"
#include "ui/MainWindow.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QLabel>
#include <QMainWindow>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {

// Asks the command handler before the main window closes.
class CloseGuard final : public QObject {
public:
    // The parent must be the window being watched, because eventFilter compares the watched object
    // with parent().
    CloseGuard(QObject* parent, std::function<bool()> close_allowed)
        : QObject(parent), close_allowed_(std::move(close_allowed))
    {
    }

protected:
    // Returning true ends the delivery, so the window never handles a refused close, and ignore()
    // tells Qt that it stays open. An allowed close, like other events, passes through unchanged.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != parent() || event->type() != QEvent::Close) return false;
        if (close_allowed_()) return false;
        event->ignore();
        return true;
    }

private:
    std::function<bool()> close_allowed_;
};

}  // namespace

EventsHandler::EventsHandler(QMainWindow* main_window)
    : main_window_(main_window), iso_handler_(std::make_shared<ISOHandler>())
{
}

// The workers are stopped first, while the members that their cancel functions may use still
// exist. The close guard is deleted here because its callback holds this handler, and the main
// window that owns the guard may live longer. The properties window has no parent that would
// delete it.
EventsHandler::~EventsHandler()
{
    cancel_and_wait_for_operations();
    drop_pending_items("the editor closed");
    delete close_guard_.data();
    if (properties_window_) delete properties_window_.data();
}

// ---------------------------------------------------------------- window --

Ui_MainWindow& EventsHandler::ui() const
{
    // The window object must itself also be a Ui_MainWindow. The cast gives null for a window
    // without that base, and the throw then replaces a null dereference in the callers.
    auto* form = dynamic_cast<Ui_MainWindow*>(main_window_);
    if (!form) throw std::logic_error("the main window has no form");
    return *form;
}

ExtTreeView& EventsHandler::tree() const { return *ui().treeView; }
ExtListView& EventsHandler::list() const { return *ui().listView; }
// The root item doubles as the sign of an open document: null means there is none.
QStandardItem* EventsHandler::root_item() const { return tree().root_item; }
bool EventsHandler::has_document() const { return root_item() != nullptr; }

// The QPointer turns null once a thread object is deleted, so ended operations still in the list
// do not count. A tracked thread that has not started yet is not finished and does count as busy.
bool EventsHandler::is_busy() const
{
    return std::any_of(running_.begin(), running_.end(),
                       [](const RunningOperation& op) { return op.thread && !op.thread->isFinished(); });
}

bool EventsHandler::refuse_while_busy(const char* command) const
{
    if (!is_busy()) return false;
    command_logger().warning(QStringLiteral("Ignored %1: a background operation is still running")
                                 .arg(QLatin1String(command)));
    return true;
}

// -------------------------------------------------------------- feedback --

void EventsHandler::initialize_ui_states()
{
    set_document_buttons_enabled(false);
    // A second call finds the guard in place, so the user is not asked twice for one close.
    if (!close_guard_) {
        close_guard_ = new CloseGuard(main_window_, [this] { return close_main_window_allowed(); });
        main_window_->installEventFilter(close_guard_);
    }
}

void EventsHandler::set_document_buttons_enabled(bool enabled)
{
    Ui_MainWindow& form = ui();
    const std::initializer_list<QAbstractButton*> document_buttons = {
        form.saveButton,      form.closeButton,        form.extractButton, form.addfileButton,
        form.addfolderButton, form.createfolderButton, form.deleteButton,  form.settingsButton};
    for (QAbstractButton* button : document_buttons)
        button->setEnabled(enabled);
}

void EventsHandler::update_button_states(const QModelIndexList& /*selected_indexes*/)
{
    if (!has_document()) return;
    Ui_MainWindow& form = ui();
    form.settingsButton->setEnabled(true);

    const QModelIndexList tree_selection = tree().selectedIndexes();
    const QModelIndexList list_selection = list().selectedIndexes();
    // The list's selection goes first, and the tree is looked at only when the list has none. The
    // root item cannot be deleted: with only the root selected, Delete is off while Extract stays
    // on.
    bool can_delete = false;
    if (!list_selection.isEmpty())
        can_delete = true;
    else if (!tree_selection.isEmpty())
        can_delete = tree().model->itemFromIndex(tree_selection.first()) != root_item();
    form.deleteButton->setEnabled(can_delete);
    form.extractButton->setEnabled(!tree_selection.isEmpty() || !list_selection.isEmpty());

    form.addfileButton->setEnabled(true);
    form.addfolderButton->setEnabled(true);
    form.createfolderButton->setEnabled(true);
}

void EventsHandler::set_changes_state(bool changed)
{
    // Both the unsaved-changes question and the question at closing depend on this flag.
    has_changes_ = changed;
    ui().saveButton->setEnabled(changed);
    // Composed, never edited: a version text that ends in "*" keeps it.
    main_window_->setWindowTitle(changed ? Ui_MainWindow::base_title() + QStringLiteral(" *")
                                         : Ui_MainWindow::base_title());
}

void EventsHandler::_clear_statusbar()
{
    QStatusBar* bar = ui().statusbar;
    bar->clearMessage();
    for (const QPointer<QLabel>& section : status_sections_) {
        if (!section) continue;
        // removeWidget only hides the label and takes it out of the bar; deleteLater is what frees
        // it.
        bar->removeWidget(section);
        section->deleteLater();
    }
    status_sections_.clear();
}

void EventsHandler::_update_statusbar(const QString& iso_name)
{
    const IsoInfoRecord& info = iso_handler_->get_iso_info();
    _clear_statusbar();
    QStatusBar* bar = ui().statusbar;

    // Each label is recorded in status_sections_, which is how _clear_statusbar finds it again. A
    // label added without this would stay in the bar at the next update.
    auto make_section = [this, bar](const QString& text) {
        auto* label = new QLabel(bar);
        label->setTextFormat(Qt::PlainText);  // names and identifiers are outside text
        label->setText(text);
        status_sections_.emplace_back(label);
        return label;
    };
    bar->addWidget(make_section(iso_name));
    for (const QString& text : {feedback_text::identifiers_section(info), feedback_text::formats_section(info)}) {
        QLabel* section = make_section(text);
        section->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Permanent widgets sit at the right end and are not covered by temporary messages, unlike
        // the image name added above.
        bar->addPermanentWidget(section);
    }
}

void EventsHandler::_set_root_tip()
{
    // The tip is a text composed from the current record, so it has to be set again when the
    // identifiers or formats change.
    QStandardItem* root = root_item();
    if (!root) return;
    const IsoInfoRecord& info = iso_handler_->get_iso_info();
    root->setData(root_tooltip_text(info.volume_identifier, info.publisher_identifier, info.has_joliet, info.has_udf,
                                    info.has_rock_ridge),
                  ITEM_TOOLTIP_ROLE);
}

QString EventsHandler::iso_file_name() const
{
    return current_iso_path_ ? path_rules::last_component(*current_iso_path_) : QString();
}

// ---------------------------------------------------- shared error box --

void EventsHandler::_show_error(const QString& title, const QString& message)
{
    Dialogs::critical(main_window_, feedback_text::operation_failed_title(title),
                      feedback_text::operation_failed_text(message));
}

bool EventsHandler::_check_name_exists(const QStandardItem* parent_item, const QString& new_name) const
{
    return entry_name_taken(parent_item, new_name);
}

// Cancel, like any answer other than Yes or No, gives false and stops the calling command. After
// No the changes flag is still set; resetting it is left to the caller.
bool EventsHandler::settle_unsaved_changes(bool yes_is_default)
{
    if (!has_changes_) return true;
    const QMessageBox::StandardButton answer = Dialogs::instance().question(
        main_window_, Dialogs::Kind::Question, QStringLiteral("Unsaved Changes"),
        QStringLiteral("Current ISO file has unsaved changes.\nDo you want to save the changes?"),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
        yes_is_default ? QMessageBox::Yes : QMessageBox::No);
    if (answer == QMessageBox::Yes) return toolbar_save_click();
    return answer == QMessageBox::No;
}

// --------------------------------------------------- background operations --

void EventsHandler::track_operation(QThread* thread, QObject* worker, std::function<void()> cancel)
{
    // Call this before the thread starts: a finished signal sent before these connections exist
    // would be missed, and neither object would be released. Afterwards both delete themselves, so
    // no other code may delete them.
    QObject::connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // Ended operations are dropped whenever a new one is added, which keeps the list from growing.
    std::erase_if(running_, [](const RunningOperation& op) { return !op.thread || op.thread->isFinished(); });
    running_.push_back({thread, std::move(cancel)});
}

// The order counts: cancel asks the worker to stop, quit ends the thread's event loop, and wait
// blocks until the thread is done. Without the cancel, wait would last as long as the remaining
// work. The calling thread handles no events meanwhile, so a worker must not wait for an answer
// from it.
void EventsHandler::cancel_and_wait_for_operations()
{
    for (RunningOperation& op : running_) {
        if (!op.thread) continue;
        // An operation may come without a cancel function, and calling an empty std::function
        // throws.
        if (op.cancel) op.cancel();
        op.thread->quit();
        op.thread->wait();
    }
    running_.clear();
}

// Runs inside the close event, through CloseGuard. The question comes before the workers are
// stopped, so answering No leaves a running operation untouched. An exception must not travel
// through Qt's event delivery: it is logged, and the window may close.
bool EventsHandler::close_main_window_allowed()
{
    try {
        if (has_changes_ && has_document()) {
            const QMessageBox::StandardButton answer = Dialogs::instance().question(
                main_window_, Dialogs::Kind::Question, QStringLiteral("Close ISO Image"), close_question_text(),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
            if (answer == QMessageBox::No) return false;
        }
        if (is_busy()) {
            command_logger().info(QStringLiteral("Main window closing: stopping the running operation"));
            cancel_and_wait_for_operations();
        }
        return true;
    } catch (...) {
        log_exception(command_logger(), QStringLiteral("Closing the main window failed: ") + handled_error_text());
        return true;
    }
}
