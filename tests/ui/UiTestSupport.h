// Shared by the ui tests: a window built by the real form, scripted dialogs,
// and small ways to fill the document and to simulate drops.
#pragma once

#include "iso/ImageLibraryLoader.h"
#include "support/Drops.h"
#include "support/ScriptedDialogs.h"
#include "ui/DocumentItems.h"
#include "ui/ItemRoles.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QMainWindow>
#include <QStandardItem>
#include <QStandardItemModel>

#include <memory>

// Binds the image library that the build put beside the tests' build tree
// (the command handler's image handler needs it).
inline void bind_image_library()
{
    const QString build = qEnvironmentVariable("VARDEX_BUILD_DIR");
    if (!build.isEmpty() && !ImageLibraryLoader::search_path().contains(build))
        ImageLibraryLoader::search_path().prepend(build);
    ImageLibraryLoader::ensure_loaded();
}

// The main window as the program builds it, without the shell's extras.
class TestWindow : public QMainWindow, public Ui_MainWindow {
public:
    TestWindow()
    {
        bind_image_library();
        setupUi(this);
    }
};

// Installs scripted dialogs for as long as it lives.
class ScriptedDialogsScope {
public:
    ScriptedDialogsScope()
    {
        auto scripted = std::make_unique<ScriptedDialogs>();
        dialogs = scripted.get();
        Dialogs::install(std::move(scripted));
    }
    ~ScriptedDialogsScope() { Dialogs::install(nullptr); }
    ScriptedDialogsScope(const ScriptedDialogsScope&) = delete;
    ScriptedDialogsScope& operator=(const ScriptedDialogsScope&) = delete;

    ScriptedDialogs* dialogs = nullptr;
};

// Starts an empty document the way the new-image command does: a root item
// in the tree, kept as the tree's root_item.
inline QStandardItem* start_document(ExtTreeView& tree)
{
    tree.model->clear();
    QStandardItem* root = make_root_item();
    tree.model->appendRow(root);
    tree.root_item = root;
    return root;
}

// An item as the open command makes one for an entry of the image.
inline QStandardItem* add_image_entry(QStandardItem* parent, const QString& name, bool folder, const QString& path)
{
    auto* item = new QStandardItem(name);
    item->setData(folder ? "folder" : "file", ITEM_KIND_ROLE);
    item->setData(path, ITEM_PATH_ROLE);
    item->setData(item_tooltip_text(name, folder, path), ITEM_TOOLTIP_ROLE);
    item->setData("original", ITEM_ORIGIN_ROLE);
    parent->appendRow(item);
    return item;
}

// The texts of an item's children, in row order.
inline QStringList child_texts(const QStandardItem* item)
{
    QStringList texts;
    for (int row = 0; row < item->rowCount(); ++row) texts << item->child(row)->text();
    return texts;
}

inline QStringList row_texts(const QStandardItemModel& model)
{
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row) texts << model.item(row)->text();
    return texts;
}
