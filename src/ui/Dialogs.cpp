/*
 * Routes the program's dialogs through one replaceable object, with an implementation that shows
 * real Qt dialogs. The object is created as a QtDialogs on first use, and install swaps in another
 * and hands back the old one. The message boxes share make_box, so they treat their text alike,
 * and each call blocks until the user has answered. Cancelling is reported in the return value: an
 * empty name or list, or nullopt for a text.
 */
#include "ui/Dialogs.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QPushButton>

namespace {

// Returns the owning pointer by reference so that install can exchange it. It never holds null,
// which instance() relies on when it dereferences it.
std::unique_ptr<Dialogs>& installed()
{
    static std::unique_ptr<Dialogs> dialogs = std::make_unique<QtDialogs>();
    return dialogs;
}

QMessageBox::Icon icon_of(Dialogs::Kind kind)
{
    switch (kind) {
    case Dialogs::Kind::Information: return QMessageBox::Information;
    case Dialogs::Kind::Warning: return QMessageBox::Warning;
    case Dialogs::Kind::Critical: return QMessageBox::Critical;
    case Dialogs::Kind::Question: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

// Names and identifiers from images and from disk are outside text: never
// let the box interpret them as rich text.
void make_box(QMessageBox& box, Dialogs::Kind kind, const QString& title, const QString& text)
{
    box.setIcon(icon_of(kind));
    box.setWindowTitle(title);
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
}

}  // namespace

Dialogs& Dialogs::instance() { return *installed(); }

// Null brings back the Qt dialogs. After the swap the parameter owns the previous object, so the
// caller can keep it and install it again later; dropping the result destroys it, and references
// obtained earlier from instance() then dangle.
std::unique_ptr<Dialogs> Dialogs::install(std::unique_ptr<Dialogs> dialogs)
{
    if (!dialogs) dialogs = std::make_unique<QtDialogs>();
    installed().swap(dialogs);
    return dialogs;
}

void QtDialogs::message(QWidget* parent, Kind kind, const QString& title, const QString& text)
{
    QMessageBox box(parent);
    make_box(box, kind, title, text);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

QMessageBox::StandardButton QtDialogs::question(QWidget* parent, Kind kind, const QString& title,
                                                const QString& text, QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton default_button)
{
    QMessageBox box(parent);
    make_box(box, kind, title, text);
    box.setStandardButtons(buttons);
    // Has to follow setStandardButtons, since a button the box doesn't have yet can't become the
    // default.
    box.setDefaultButton(default_button);
    // Closing the box or pressing Escape counts as its escape button, such as Cancel; if the box
    // finds none, it ignores both.
    return QMessageBox::StandardButton(box.exec());
}

// Returns the position in `buttons` of the one clicked, whatever order the platform shows them in:
// with Save, Discard and Cancel, a click on Discard gives 1.
int QtDialogs::choose(QWidget* parent, Kind kind, const QString& title, const QString& text,
                      const QList<Button>& buttons, int default_index)
{
    QMessageBox box(parent);
    make_box(box, kind, title, text);
    QList<QPushButton*> made;
    for (const Button& b : buttons) made << box.addButton(b.text, b.role);
    // An index out of range, such as -1, leaves the choice of default to the box.
    if (default_index >= 0 && default_index < made.size()) box.setDefaultButton(made[default_index]);
    box.exec();
    // Gives -1 when the clicked button isn't one of ours, as with an empty list, for which Qt adds
    // its own OK button.
    return int(made.indexOf(static_cast<QPushButton*>(box.clickedButton())));
}

QString QtDialogs::open_file_name(QWidget* parent, const QString& caption, const QString& dir,
                                  const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QStringList QtDialogs::open_file_names(QWidget* parent, const QString& caption, const QString& dir,
                                       const QString& filter)
{
    return QFileDialog::getOpenFileNames(parent, caption, dir, filter);
}

// The dialog itself asks before it returns the name of an existing file.
QString QtDialogs::save_file_name(QWidget* parent, const QString& caption, const QString& dir,
                                  const QString& filter)
{
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

QString QtDialogs::existing_directory(QWidget* parent, const QString& caption, const QString& dir)
{
    return QFileDialog::getExistingDirectory(parent, caption, dir, QFileDialog::ShowDirsOnly);
}

std::optional<QString> QtDialogs::text(QWidget* parent, const QString& title, const QString& label,
                                       const QString& initial)
{
    bool ok = false;
    const QString value = QInputDialog::getText(parent, title, label, QLineEdit::Normal, initial, &ok);
    // Tells a cancelled dialog from an empty text that was accepted, which comes back as an empty
    // string.
    if (!ok) return std::nullopt;
    return value;
}

QString QtDialogs::save_file_name_unconfirmed(QWidget* parent, const QString& caption, const QString& dir,
                                              const QString& filter)
{
    // An existing file's name is returned without a question, so the caller has to deal with
    // overwriting.
    return QFileDialog::getSaveFileName(parent, caption, dir, filter, nullptr, QFileDialog::DontConfirmOverwrite);
}
