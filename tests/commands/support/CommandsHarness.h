// The editor's main window with its command handler, driven by the tests
// through the commands while a scripted dialog form answers the questions;
// plus the local trees and images the tests work on.
#pragma once

#include "../../support/ScriptedDialogs.h"
#include "commands/ActionHandler.h"
#include "ui/MainWindow.h"

#include <QByteArray>
#include <QList>
#include <QMainWindow>
#include <QObject>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QStandardItem;
class QWidget;

// A main window as the editor builds it.
class TestWindow : public QMainWindow, public Ui_MainWindow {
public:
    TestWindow() { setupUi(this); }
};

// One entry of a local tree: a relative path; a folder when it ends in "/",
// else a file with these bytes.
using TreeEntry = QPair<QString, QByteArray>;

class CommandsHarness {
public:
    CommandsHarness();
    ~CommandsHarness();

    TestWindow& window() { return *window_; }
    EventsHandler& handler() { return *window_->events_handler; }
    ScriptedDialogs& dialogs() { return *dialogs_; }

    // Queues answers for the next dialogs, in order.
    void answer(const QVariantList& answers);
    // Titles of the dialogs shown so far (and forgets them).
    QStringList take_titles();
    // The text of the latest dialog with this title, taken or not; a null text when none.
    QString message_text(const QString& title) const;

    // New image with the default properties (Joliet, UDF and Rock Ridge as given).
    void create_image(bool joliet = true, bool udf = false, bool rock_ridge = true);
    // The volume properties window the last command opened, or null.
    static class IsoInfoWindow* properties_window();

    QStandardItem* root() const;
    // The tree item at this image or local path below the root ("a/b" by names), or null.
    QStandardItem* item(const QString& names) const;
    // The names of an item's children, in row order.
    static QStringList child_names(const QStandardItem* item);
    void select(QStandardItem* item);
    void clear_selection();

private:
    std::unique_ptr<TestWindow> window_;
    ScriptedDialogs* dialogs_ = nullptr;  // owned by the Dialogs seam
    QList<ScriptedDialogs::Shown> taken_;
};

// Binds the image library of the build tree.
void bind_image_library();

void write_tree(const QString& root, const QList<TreeEntry>& entries);
// Every file below root by relative path with its bytes; folders as "name/".
QMap<QString, QByteArray> read_tree(const QString& root);
// Writes an image of everything below source_dir with our own library.
void build_image(const QString& source_dir, const QString& image_path);
// The image's entries as 7-Zip extracts them; empty when 7z fails.
QMap<QString, QByteArray> extract_with_7z(const QString& image_path, const QString& scratch_dir);

// Calls `action` for every window with this title as it is shown, and
// counts them.
class ShowWatcher : public QObject {
public:
    ShowWatcher(QString window_title, std::function<void(QWidget*)> action = {});
    ~ShowWatcher() override;
    int shown = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString title_;
    std::function<void(QWidget*)> action_;
};
