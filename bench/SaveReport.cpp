/*
 * Connects the sub-commands to the save worker. A caller builds the save tree from the two node
 * helpers, puts it in a SaveInfo and hands that to save_and_report(), which blocks until the save
 * ends and turns a failed outcome into BenchError.
 */
#include "SaveReport.h"

#include <cstdio>

#include "BenchCommand.h"
#include "iso/ISOHandler.h"
#include "workers/SaveRun.h"

std::function<void(double, const QString&)> progress_printer(bool enabled)
{
    if (!enabled) return {};
    return [](double percent, const QString& text) {
        std::fprintf(stderr, "%s\n", one_line(progress_report_line(percent, text)).toUtf8().constData());
    };
}

void save_and_report(const std::shared_ptr<ISOHandler>& handler, const SaveInfo& info, bool show_progress)
{
    const SaveOutcome outcome = run_save_and_wait(handler, info, progress_printer(show_progress));
    // One warning line for each line of the text: a heading, or one entry.
    for (const QString& line : outcome.warning.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        print_warning(line.startsWith(QLatin1String("- ")) ? line.mid(2) : line);
    // Checked after the warnings are printed, so a failed save still tells what was left out or
    // renamed.
    if (!outcome.completed) throw BenchError(outcome.error);
    if (!outcome.reopen_error.isEmpty())
        throw BenchError(QStringLiteral("the image was written but cannot be read back: ") + outcome.reopen_error);
}

TreeNodeRecord save_tree_root()
{
    TreeNodeRecord root;
    root.name = QStringLiteral("ROOT");
    root.type = QStringLiteral("folder");
    root.path = QStringLiteral("///");
    return root;
}

TreeNodeRecord save_tree_node(const QString& name, bool is_dir, const QString& path, const QString& source,
                              const QString& iso_folder)
{
    TreeNodeRecord node;
    node.name = name;
    node.type = is_dir ? QStringLiteral("folder") : QStringLiteral("file");
    node.path = path;
    node.source = source;
    // The root's children pass an empty folder: "a" becomes "/a", and its child "b", given "/a",
    // becomes "/a/b". Passing "/" for the root would double the slash.
    node.iso_path = iso_folder + QLatin1Char('/') + name;
    return node;
}
