// What the save-driving sub-commands (build, resave) and extract share:
// progress reports printed as the progress window would show them, and a
// save run as the editor runs it, its outcome turned into the driver's output.
#pragma once

#include <QString>

#include <functional>
#include <memory>

class ISOHandler;
struct SaveInfo;
struct TreeNodeRecord;

// The reports of --progress: one line each on standard error; an empty
// function when not asked for.
std::function<void(double percent, const QString& text)> progress_printer(bool enabled);

// Runs the save worker on a thread as the editor does. What its warning
// tells (entries left out, entries written under other names) goes to
// standard error, a "warning:" line for each line of it; a failed save (or an image that cannot
// be read back) throws BenchError.
void save_and_report(const std::shared_ptr<ISOHandler>& handler, const SaveInfo& info, bool show_progress);

// A save tree's root node, ready for its children.
TreeNodeRecord save_tree_root();

// One entry of a save tree, ready for its children: `source` is "original"
// (path in the opened image) or "added" (local path); it lies in the folder
// whose path in the new image is `iso_folder` ("" for the root).
TreeNodeRecord save_tree_node(const QString& name, bool is_dir, const QString& path, const QString& source,
                              const QString& iso_folder);
