// The commands around the document as a whole: new image, close, volume
// properties and about.
#include "commands/ActionHandler.h"

#include "app/Logger.h"
#include "commands/CommandSupport.h"
#include "iso/ISOHandler.h"
#include "ui/AboutWindow.h"
#include "ui/Dialogs.h"
#include "ui/InfoWindow.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QStandardItem>

namespace {

// The five values the properties window edits, as the image handler merges them.
QVariantMap volume_values(const IsoInfoWindow& window)
{
    // The ISO9660 box is not among the values, because the base format is not a choice:
    // chosen_formats puts it in unconditionally.
    return {{QStringLiteral("volume_identifier"), window.volume_edit->text()},
            {QStringLiteral("publisher_identifier"), window.publisher_edit->text()},
            {QStringLiteral("has_joliet"), window.joliet_cb->isChecked()},
            {QStringLiteral("has_udf"), window.udf_cb->isChecked()},
            {QStringLiteral("has_rock_ridge"), window.rock_ridge_cb->isChecked()}};
}

// Lists the image formats for the handler from the same check boxes that volume_values reads, so
// the flags and the format list agree when both are taken from one window.
QList<ISOType> chosen_formats(const IsoInfoWindow& window)
{
    // ISO9660 is the fixed first entry. With Joliet and Rock Ridge checked and UDF not, the list
    // is ISO9660, JOLIET, ROCK_RIDGE.
    QList<ISOType> formats{ISOType::ISO9660};
    if (window.joliet_cb->isChecked()) formats << ISOType::JOLIET;
    if (window.udf_cb->isChecked()) formats << ISOType::UDF;
    if (window.rock_ridge_cb->isChecked()) formats << ISOType::ROCK_RIDGE;
    return formats;
}

}  // namespace

// ------------------------------------------------------------ new image --

void EventsHandler::toolbar_create_click()
{
    if (refuse_while_busy("New")) return;
    try {
        // A false result ends the command here, before any window is opened and with the current
        // document still in place.
        if (!settle_unsaved_changes(true)) return;
        IsoInfoWindow* window = open_properties_window(QStringLiteral("MY ISO FILE"),
                                                       QStringLiteral("SANDREL TECHNOLOGIES"), true, true, true);
        // The current document is not touched until OK is clicked. The window is also the
        // connection's context object, so the connection goes away with it.
        QObject::connect(window->ok_button, &QPushButton::clicked, window,
                         [this, window] { apply_new_image(window); });
        window->show();
    } catch (...) {
        Dialogs::critical(main_window_, QStringLiteral("Error"),
                          QStringLiteral("Failed to create new ISO: ") + handled_error_text());
    }
}

// Replaces the document with an empty one described by the window. The new handler is filled
// completely before install_document runs, so a failure while filling it leaves the previous
// document as it was.
void EventsHandler::apply_new_image(IsoInfoWindow* window)
{
    try {
        auto handler = std::make_shared<ISOHandler>();
        handler->set_iso_info(volume_values(*window));
        handler->set_iso_formats(chosen_formats(*window));
        // With nullopt the document has no image path yet, and install_document ends by marking it
        // as unchanged.
        install_document(make_root_item(), std::move(handler), std::nullopt);
        // Reached only on success. After a failure the window stays open with the entered values,
        // and the error box appears over it.
        window->close();
    } catch (...) {
        const QString message = QStringLiteral("Failed to create new ISO: ") + handled_error_text();
        command_logger().error(message);
        Dialogs::critical(window, QStringLiteral("Error"), message);
    }
}

// ------------------------------------------------------ volume properties --

IsoInfoWindow* EventsHandler::open_properties_window(const QString& volume, const QString& publisher, bool joliet,
                                                     bool udf, bool rock_ridge)
{
    // The window has no parent and deletes itself when closed, so nobody else may delete it. It is
    // returned hidden: the caller connects the OK button first and then shows it.
    auto* window = new IsoInfoWindow();
    window->setAttribute(Qt::WA_DeleteOnClose);
    properties_window_ = window;
    window->volume_edit->setText(volume);
    window->publisher_edit->setText(publisher);
    window->iso9660_cb->setChecked(true);
    window->joliet_cb->setChecked(joliet);
    window->udf_cb->setChecked(udf);
    window->rock_ridge_cb->setChecked(rock_ridge);
    // Modality has to be set before the window is shown, as Qt does not apply a change to a
    // visible window. It keeps the user from working in the other windows while show() itself
    // returns at once.
    window->setWindowModality(Qt::ApplicationModal);
    return window;
}

void EventsHandler::toolbar_settings_click()
{
    // The properties come from the open image's handler, so without a document the command ends
    // silently.
    if (refuse_while_busy("Properties") || !has_document()) return;
    try {
        // The reference is used only to fill the window. The OK handler does not capture it and
        // works from the window's fields instead.
        const IsoInfoRecord& info = iso_handler_->get_iso_info();
        IsoInfoWindow* window =
            open_properties_window(info.volume_identifier.trimmed(), info.publisher_identifier.trimmed(),
                                   info.has_joliet, info.has_udf, info.has_rock_ridge);
        QObject::connect(window->ok_button, &QPushButton::clicked, window,
                         [this, window] { apply_properties(window); });
        window->show();
    } catch (...) {
        const QString message = QStringLiteral("Setup ISO properties failed: ") + handled_error_text();
        command_logger().error(message);
        Dialogs::critical(main_window_, QStringLiteral("Error"), message);
    }
}

// Writes the window's values into the existing handler, unlike apply_new_image, which makes a new
// one. The tree and the image path stay as they are.
void EventsHandler::apply_properties(IsoInfoWindow* window)
{
    try {
        iso_handler_->set_iso_info(volume_values(*window));
        iso_handler_->set_iso_formats(chosen_formats(*window));
        // The handler is updated before these calls, so what they show can reflect the new values.
        // The document then counts as changed, since the edits are not yet in a saved image.
        _update_statusbar(iso_file_name());
        _set_root_tip();
        set_changes_state(true);
        window->close();
    } catch (...) {
        const QString message = QStringLiteral("Apply ISO properties failed: ") + handled_error_text();
        command_logger().error(message);
        Dialogs::critical(window, QStringLiteral("Error"), message);
    }
}

// ------------------------------------------------------------------ close --

void EventsHandler::toolbar_close_click()
{
    if (refuse_while_busy("Close")) return;
    try {
        if (has_changes_) {
            // The question is asked only when there are unsaved changes, and No is the default
            // button, so pressing Enter straight away does not discard them.
            const QMessageBox::StandardButton answer = Dialogs::instance().question(
                main_window_, Dialogs::Kind::Question, QStringLiteral("Close ISO Image"), close_question_text(),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
            if (answer == QMessageBox::No) return;
        }
        // The fresh handler is constructed before remove_document starts, so if its construction
        // throws, the open document is still whole.
        remove_document(std::make_shared<ISOHandler>());
        command_logger().info(QStringLiteral("ISO file closed"));
    } catch (...) {
        // The text is fetched once and used in two forms: the plain error goes into the longer
        // message of _show_error, the prefixed one into the log and the last box.
        const QString error = handled_error_text();
        const QString prefixed = QStringLiteral("关闭 ISO 文件失败: ") + error;
        command_logger().error(prefixed);
        _show_error(QStringLiteral("Close"),
                    QStringLiteral("Failed to close ISO file:\n\n") + error +
                        QStringLiteral("\n\nPlease verify:\n- No operations are in progress\n"
                                       "- No files are being accessed"));
        Dialogs::critical(main_window_, QStringLiteral("Error"), prefixed);
    }
}

// ------------------------------------------------------------------ about --

void EventsHandler::toolbar_about_click()
{
    try {
        auto* about = new AboutWindow(main_window_);
        // exec() blocks until the window is closed, so this handler returns only then.
        about->exec();
    } catch (...) {
        const QString message = QStringLiteral("Open the Window failed: ") + handled_error_text();
        command_logger().error(message);
        Dialogs::critical(main_window_, QStringLiteral("Error"), message);
    }
}
