// The volume properties dialog: the volume and publisher identifiers and the
// directory trees the image carries besides ISO 9660 (Joliet, UDF, Rock
// Ridge).
//
// It only presents and validates. The opener fills the fields, connects
// ok_button ("Apply") to its own slot, makes the window application-modal and
// shows it; that slot reads the fields and closes the window when it is done.
// Return or Enter clicks the focused button, and Apply everywhere else;
// Escape clicks Cancel.
#pragma once

#include <QMainWindow>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class IsoInfoWindow : public QMainWindow {
    Q_OBJECT
public:
    IsoInfoWindow();

    QLabel* volume_label = nullptr;
    QLineEdit* volume_edit = nullptr;
    QLabel* publisher_label = nullptr;
    QLineEdit* publisher_edit = nullptr;
    QGroupBox* formats_group = nullptr;
    QCheckBox* iso9660_cb = nullptr;
    QCheckBox* joliet_cb = nullptr;
    QCheckBox* udf_cb = nullptr;
    QCheckBox* rock_ridge_cb = nullptr;
    QPushButton* ok_button = nullptr;
    QPushButton* cancel_button = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Upper-cases the edited field's text, keeping its cursor where it was.
    void _handle_text_change(QLineEdit* edit, const QString& text);
};
