/*
 * Builds the fixed-size properties window and keeps its two text fields in upper case. The
 * constructor makes each field with its own validator, connects its changes to
 * _handle_text_change(), then adds the format check boxes and the buttons. Only Cancel is
 * connected here; a click on Apply has no effect until the opener connects it. keyPressEvent()
 * turns Return, Enter and Escape into button clicks, so keyboard and mouse take the same path.
 */
#include "ui/InfoWindow.h"

#include "ui/IsoValidators.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kVolumeTip = QStringLiteral(
    "Maximum 31 characters\nAllowed characters: A-Z, 0-9, hyphen(-), underscore(_) and space");
const QString kPublisherTip = QStringLiteral(
    "Maximum 127 characters\nAllowed characters: A-Z, 0-9, hyphen(-), underscore(_) and space");
const QString kIso9660Tip = QStringLiteral(
    "ISO9660 Level 3 format (required)\n\nProvides basic compatibility with all systems\n"
    "Limitations:\n- 31 character filename limit\n- ASCII characters only\n- 8 directory levels maximum");
const QString kJolietTip = QStringLiteral(
    "Microsoft Joliet Extensions\n\nAdds support for:\n- Long filenames (64 characters)\n"
    "- Unicode characters\n- Better Windows compatibility");
const QString kUdfTip = QStringLiteral(
    "Universal Disk Format\n\nAdds support for:\n- Files larger than 4GB\n- Modern operating systems\n"
    "- Better cross-platform compatibility");
const QString kRockRidgeTip = QStringLiteral(
    "UNIX Rock Ridge Extensions\n\nAdds support for:\n- UNIX file permissions\n- Symbolic links\n"
    "- Deep directory structures");

// The row comes back without a parent, so the caller must add it to a layout, which then owns it.
QHBoxLayout* identifier_row(QLabel* label, QLineEdit* edit, QValidator* validator, int max_length,
                            const QString& tip)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(label);
    row->addWidget(edit);
    edit->setFixedWidth(220);
    edit->setValidator(validator);
    // The limit is set on the field as well because a validator refuses only typed or pasted text,
    // while setMaxLength() also cuts a longer text that code passes to setText().
    edit->setMaxLength(max_length);
    edit->setToolTip(tip);
    return row;
}

QCheckBox* format_box(const QString& text, const QString& tip, QWidget* parent)
{
    auto* box = new QCheckBox(text, parent);
    box->setToolTip(tip);
    return box;
}

}  // namespace

IsoInfoWindow::IsoInfoWindow() : QMainWindow(nullptr)
{
    setWindowTitle("ISO Properties");
    setFixedSize(450, 350);
    // Replaces the whole set of flags, so no minimise or maximise button is asked for. It comes
    // before the window is shown, since changing the flags hides a visible window.
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);

    auto* central_widget = new QWidget(this);
    setCentralWidget(central_widget);
    auto* main_layout = new QVBoxLayout(central_widget);

    volume_label = new QLabel("Volume Identifier:", central_widget);
    volume_edit = new QLineEdit(central_widget);
    // The field is the validator's parent and deletes it, since setValidator() does not take
    // ownership.
    main_layout->addLayout(identifier_row(volume_label, volume_edit, new IsoVolumeValidator(volume_edit),
                                          IsoVolumeValidator::MAX_LENGTH, kVolumeTip));

    publisher_label = new QLabel("Publisher Identifier:", central_widget);
    publisher_edit = new QLineEdit(central_widget);
    main_layout->addLayout(identifier_row(publisher_label, publisher_edit,
                                          new IsoPublisherValidator(publisher_edit),
                                          IsoPublisherValidator::MAX_LENGTH, kPublisherTip));

    // textChanged, unlike textEdited, also fires for text set by code, so values filled in by the
    // opener are upper-cased too.
    connect(volume_edit, &QLineEdit::textChanged, this,
            [this](const QString& text) { _handle_text_change(volume_edit, text); });
    connect(publisher_edit, &QLineEdit::textChanged, this,
            [this](const QString& text) { _handle_text_change(publisher_edit, text); });

    main_layout->setSpacing(15);
    main_layout->setContentsMargins(20, 20, 20, 20);
    main_layout->addSpacing(20);
    auto* separator = new QFrame(central_widget);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    main_layout->addWidget(separator);
    main_layout->addSpacing(10);

    formats_group = new QGroupBox("ISO Format Support", central_widget);
    formats_group->setStyleSheet("QGroupBox { font-weight: bold; }");
    auto* checkbox_layout = new QGridLayout(formats_group);
    checkbox_layout->setSpacing(15);
    checkbox_layout->setContentsMargins(15, 15, 15, 15);
    iso9660_cb = format_box("ISO9660 (Basic)", kIso9660Tip, formats_group);
    iso9660_cb->setChecked(true);
    // The base format stays checked and the user cannot clear it; nothing here ties the other
    // three boxes to each other.
    iso9660_cb->setEnabled(false);
    iso9660_cb->setStyleSheet("QCheckBox { color: gray; }");
    joliet_cb = format_box("Joliet Extensions", kJolietTip, formats_group);
    udf_cb = format_box("UDF Support", kUdfTip, formats_group);
    rock_ridge_cb = format_box("Rock Ridge Extensions", kRockRidgeTip, formats_group);
    checkbox_layout->addWidget(iso9660_cb, 0, 0);
    checkbox_layout->addWidget(joliet_cb, 0, 1);
    checkbox_layout->addWidget(udf_cb, 1, 0);
    checkbox_layout->addWidget(rock_ridge_cb, 1, 1);
    main_layout->addWidget(formats_group);

    main_layout->addStretch();
    auto* button_layout = new QHBoxLayout;
    button_layout->addStretch();
    ok_button = new QPushButton("Apply", central_widget);
    cancel_button = new QPushButton("Cancel", central_widget);
    button_layout->addWidget(ok_button);
    button_layout->addWidget(cancel_button);
    main_layout->addLayout(button_layout);

    // Outside a QDialog the default mark does not make Return in a text field press this button;
    // keyPressEvent() does that.
    ok_button->setDefault(true);
    ok_button->setAutoDefault(true);
    connect(cancel_button, &QPushButton::clicked, this, &QWidget::close);
}

void IsoInfoWindow::_handle_text_change(QLineEdit* edit, const QString& text)
{
    // setText() moves the cursor to the end, so its place is saved first: at position 2 of a
    // three-character text it would otherwise jump to 3.
    const int cursor = edit->cursorPosition();
    // setText() emits textChanged again only if the text differs, which ends the recursion: if
    // code sets a.b, the first call stores A.B, and the nested call stores A.B again without a
    // signal.
    edit->setText(text.toUpper());
    edit->setCursorPosition(cursor);
}

void IsoInfoWindow::keyPressEvent(QKeyEvent* event)
{
    // Return and Escape have no built-in meaning in a QMainWindow as they have in a QDialog. A key
    // arrives here only if the focused child did not use it.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // On a button, Return means that button: Cancel must never apply.
        (focusWidget() == cancel_button ? cancel_button : ok_button)->click();
        break;
    case Qt::Key_Escape: cancel_button->click(); break;
    default: QMainWindow::keyPressEvent(event);
    }
}
