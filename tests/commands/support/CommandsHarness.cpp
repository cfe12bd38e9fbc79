/*
 * Runs the editor's commands on a real main window and gathers what the tests compare: the dialogs
 * shown, the tree items, and files on disk or in an image. A test queues answers first, triggers a
 * command, then takes the dialog titles and looks items up by name. The local tree helpers share
 * one notation, in which a folder's path ends in "/", so a tree read back can be compared with the
 * entries written. The image library has to be bound before an image is built.
 */
#include "CommandsHarness.h"

#include "iso/ISOHandler.h"
#include "iso/ImageLibraryLoader.h"
#include "ui/InfoWindow.h"
#include "ui/ItemRoles.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QStandardItemModel>
#include <QWidget>

#include <stdexcept>

void bind_image_library()
{
    const QString build = qEnvironmentVariable("VARDEX_BUILD_DIR");
    // An unset variable leaves the search path alone, and the contains() check keeps repeated
    // calls from adding the folder twice. The path must be in place before ensure_loaded() runs.
    if (!build.isEmpty() && !ImageLibraryLoader::search_path().contains(build))
        ImageLibraryLoader::search_path().prepend(build);
    ImageLibraryLoader::ensure_loaded();
}

CommandsHarness::CommandsHarness()
{
    auto scripted = std::make_unique<ScriptedDialogs>();
    // The raw pointer is taken before the move, which leaves `scripted` null.
    dialogs_ = scripted.get();
    Dialogs::install(std::move(scripted));
    window_ = std::make_unique<TestWindow>();
    window_->show();
}

CommandsHarness::~CommandsHarness()
{
    // Whatever a test left open goes with it.
    if (IsoInfoWindow* open = properties_window()) delete open;
    // The window goes while the scripted form is still installed, so a dialog raised during its
    // teardown still finds the form.
    window_.reset();
    Dialogs::install(nullptr);
}

void CommandsHarness::answer(const QVariantList& answers) { dialogs_->answers.append(answers); }

QStringList CommandsHarness::take_titles()
{
    QStringList titles;
    for (const ScriptedDialogs::Shown& shown : dialogs_->shown) titles << shown.title;
    // Taken dialogs are kept here so that message_text() can still find them.
    taken_.append(dialogs_->shown);
    dialogs_->shown.clear();
    return titles;
}

QString CommandsHarness::message_text(const QString& title) const
{
    // Dialogs not yet taken are newer than taken ones, so that list comes first, and each is
    // walked from its end: the first match is the latest.
    const std::initializer_list<const QList<ScriptedDialogs::Shown>*> lists = {&dialogs_->shown, &taken_};
    for (const QList<ScriptedDialogs::Shown>* list : lists)
        for (auto it = list->crbegin(); it != list->crend(); ++it)
            if (it->title == title) return it->text;
    return {};
}

IsoInfoWindow* CommandsHarness::properties_window()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<IsoInfoWindow*>(widget); window && window->isVisible()) return window;
    return nullptr;
}

void CommandsHarness::create_image(bool joliet, bool udf, bool rock_ridge)
{
    // The properties window must still be open when this call returns, as it is looked up right
    // after.
    handler().toolbar_create_click();
    IsoInfoWindow* window = properties_window();
    if (!window) throw std::runtime_error("the create command opened no properties window");
    window->joliet_cb->setChecked(joliet);
    window->udf_cb->setChecked(udf);
    window->rock_ridge_cb->setChecked(rock_ridge);
    window->ok_button->click();
}

QStandardItem* CommandsHarness::root() const { return window_->treeView->root_item; }

QStandardItem* CommandsHarness::item(const QString& names) const
{
    QStandardItem* current = root();
    // Empty parts are skipped, so "/a//b" means "a/b" and "" gives the root. Among children of the
    // same name the first row wins.
    for (const QString& name : names.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (!current) return nullptr;
        QStandardItem* next = nullptr;
        for (int row = 0; row < current->rowCount() && !next; ++row)
            if (current->child(row)->text() == name) next = current->child(row);
        current = next;
    }
    return current;
}

QStringList CommandsHarness::child_names(const QStandardItem* item)
{
    QStringList names;
    for (int row = 0; item && row < item->rowCount(); ++row) names << item->child(row)->text();
    return names;
}

void CommandsHarness::select(QStandardItem* item)
{
    // A null item gives an invalid index, which leaves no item current.
    window_->treeView->setCurrentIndex(window_->treeView->model->indexFromItem(item));
}

void CommandsHarness::clear_selection()
{
    window_->treeView->clearSelection();
    window_->listView->clearSelection();
}

// ------------------------------------------------------------ local trees --

void write_tree(const QString& root, const QList<TreeEntry>& entries)
{
    for (const TreeEntry& entry : entries) {
        const QString path = root + QLatin1Char('/') + entry.first;
        if (entry.first.endsWith(QLatin1Char('/'))) {
            QDir().mkpath(path);
            continue;
        }
        // Parent folders are made on demand, so "a/b/c" needs no entries for "a/" or "a/b/" before
        // it.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(entry.second) != entry.second.size())
            throw std::runtime_error("cannot write " + path.toStdString());
    }
}

QMap<QString, QByteArray> read_tree(const QString& root)
{
    QMap<QString, QByteArray> tree;
    // Hidden entries are included. A link to a folder is listed as "link/" but not entered, since
    // FollowSymlinks is not set.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        if (it.fileInfo().isDir()) {
            tree.insert(relative + QLatin1Char('/'), {});
        } else {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) tree.insert(relative, file.readAll());
        }
    }
    return tree;
}

namespace {

// Recurses through the folder, building image paths from the parent's: "sub" under "/top" becomes
// "/top/sub". Without QDir::Hidden, dot files stay out of the image, though read_tree() reports
// them.
TreeNodeRecord node_of(const QFileInfo& info, const QString& parent_iso_path)
{
    TreeNodeRecord node;
    node.name = info.fileName();
    node.type = info.isDir() ? QStringLiteral("folder") : QStringLiteral("file");
    node.path = info.absoluteFilePath();
    node.source = QStringLiteral("added");
    node.iso_path = parent_iso_path + QLatin1Char('/') + node.name;
    if (info.isDir())
        for (const QFileInfo& child :
             QDir(info.absoluteFilePath()).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name))
            node.children.append(node_of(child, node.iso_path));
    return node;
}

}  // namespace

void build_image(const QString& source_dir, const QString& image_path)
{
    TreeNodeRecord root;
    root.name = QStringLiteral("ROOT");
    root.type = QStringLiteral("folder");
    root.path = QStringLiteral("///");
    // An empty parent path makes the top entries "/name"; the root's own "///" is not used as a
    // prefix.
    for (const QFileInfo& child : QDir(source_dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name))
        root.children.append(node_of(child, QString()));

    ISOHandler handler;
    handler.set_iso_info(QVariantMap{{QStringLiteral("volume_identifier"), QStringLiteral("FIXTURE")},
                                     {QStringLiteral("publisher_identifier"), QStringLiteral("TESTS")}});
    handler.set_iso_formats({ISOType::ISO9660, ISOType::JOLIET, ISOType::ROCK_RIDGE});
    handler.save_iso(image_path, root);
}

QMap<QString, QByteArray> extract_with_7z(const QString& image_path, const QString& scratch_dir)
{
    QProcess process;
    // 7z wants the folder joined to -o without a space, and -y answers its prompts, which would
    // otherwise wait for input. The scratch folder should start empty, as everything in it is read
    // back.
    process.start(QStringLiteral("7z"), {QStringLiteral("x"), QStringLiteral("-y"), QStringLiteral("-o") + scratch_dir,
                                         image_path});
    // A wait of over two minutes and a 7z that cannot start both end here too.
    if (!process.waitForFinished(120000) || process.exitCode() != 0) return {};
    return read_tree(scratch_dir);
}

// ------------------------------------------------------------ show watcher --

ShowWatcher::ShowWatcher(QString window_title, std::function<void(QWidget*)> action)
    : title_(std::move(window_title)), action_(std::move(action))
{
    qApp->installEventFilter(this);
}

ShowWatcher::~ShowWatcher() { qApp->removeEventFilter(this); }

bool ShowWatcher::eventFilter(QObject* watched, QEvent* event)
{
    // Child widgets get Show events as well, hence the isWindow() test below. The action runs
    // while the window is being shown, before the code that showed it continues.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow() && widget->windowTitle() == title_) {
            ++shown;
            if (action_) action_(widget);
        }
    }
    // Returning false lets the event go on to the widget.
    return false;
}
