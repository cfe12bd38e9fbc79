// Benchmark: opening an image of 100,000 entries through the editor's open
// command (the background road, under the offscreen platform), measured until
// the tree is shown, against `vardex-bench list` on the same image.
//
//   bench_open [--entries N] [--runs R] [--keep DIR] [--image FILE]
//
// The image is made at run time by xorriso from a generated folder tree (N
// entries: folders of 1000 files each), or taken from FILE when given (an
// image that an earlier run kept in DIR). Prints the best time of R runs of each
// side and their ratio. A benchmark, not a test.
#include "commands/ActionHandler.h"
#include "iso/ImageLibraryLoader.h"
#include "ui/Dialogs.h"
#include "ui/ExtTreeView.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <cstdio>
#include <stdexcept>

namespace {

// A main window with the editor's generated layout; setupUi() must run before the tree view or the
// event handler is used.
class BenchWindow : public QMainWindow, public Ui_MainWindow {
public:
    BenchWindow() { setupUi(this); }
};

// Answers the open dialog with the image and every question with No.
class OpenAnswers final : public Dialogs {
public:
    explicit OpenAnswers(QString image) : image_(std::move(image)) {}
    // Texts of the messages the editor wanted to show; main() reads them after the runs and fails
    // if there are any.
    QStringList messages;

    // Records the message and returns at once, as nobody is there to close a box under the
    // offscreen platform.
    void message(QWidget*, Kind, const QString& title, const QString& text) override
    {
        messages << title + ": " + text;
    }
    QMessageBox::StandardButton question(QWidget*, Kind, const QString&, const QString&,
                                         QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        return QMessageBox::No;
    }
    int choose(QWidget*, Kind, const QString&, const QString&, const QList<Button>&, int) override { return -1; }
    // The same image is given however often a file name is asked for, so one installed object
    // serves all runs.
    QString open_file_name(QWidget*, const QString&, const QString&, const QString&) override { return image_; }
    QStringList open_file_names(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString save_file_name(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString existing_directory(QWidget*, const QString&, const QString&) override { return {}; }
    std::optional<QString> text(QWidget*, const QString&, const QString&, const QString&) override
    {
        return std::nullopt;
    }

private:
    QString image_;
};

struct Options {
    int entries = 100000;
    int runs = 3;
    QString keep_dir;
    QString image;
};

Options parse(const QStringList& arguments)
{
    Options options;
    // Starts at 1 to pass over the program's name. An option that stands last without its value
    // fails the has_value test and ends in the usage error.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const bool has_value = i + 1 < arguments.size();
        if (argument == "--entries" && has_value)
            options.entries = arguments[++i].toInt();
        else if (argument == "--runs" && has_value)
            options.runs = std::max(1, arguments[++i].toInt());
        else if (argument == "--keep" && has_value)
            options.keep_dir = arguments[++i];
        else if (argument == "--image" && has_value)
            options.image = arguments[++i];
        else
            throw std::runtime_error("usage: bench_open [--entries N] [--runs R] [--keep DIR] [--image FILE]");
    }
    return options;
}

// Folders of up to 1000 empty files; folders and files together make `entries`.
void make_tree(const QString& root, int entries)
{
    // Counts folders and files together. For 2500 entries, dir0000 and dir0001 take 1001 each (the
    // folder and 1000 files), and dir0002 takes the remaining 498: itself and 497 files.
    int made = 0;
    for (int folder = 0; made < entries; ++folder) {
        const QString folder_path = root + QStringLiteral("/dir%1").arg(folder, 4, 10, QLatin1Char('0'));
        if (!QDir().mkpath(folder_path)) throw std::runtime_error("cannot make " + folder_path.toStdString());
        ++made;
        for (int file = 0; file < 1000 && made < entries; ++file, ++made) {
            QFile f(folder_path + QStringLiteral("/file%1.dat").arg(file, 4, 10, QLatin1Char('0')));
            if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write " + f.fileName().toStdString());
        }
    }
}

// Returns the seconds from starting the program to its end, so process start-up is part of the
// measured time. Throws with the program's standard error text when it fails.
double run_process(const QString& program, const QStringList& arguments)
{
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    // The -1 waits without a time limit. A program that cannot be started makes waitForFinished()
    // return false, so it is reported here too. While waiting, QProcess reads the program's output
    // into memory, so a long listing does not block on a full pipe.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error((program + " failed: " + QString::fromLocal8Bit(process.readAllStandardError()))
                                     .toStdString());
    return timer.nsecsElapsed() / 1e9;
}

// Counts the rows at all depths below the item, without the item itself. Only rows present in the
// model are counted, so a tree filled in part gives a smaller number.
qsizetype count_below(const QStandardItem* item)
{
    qsizetype count = item->rowCount();
    for (int row = 0; row < item->rowCount(); ++row) count += count_below(item->child(row));
    return count;
}

// One open through the command, until the tree shows the image. Returns seconds.
double open_once(qsizetype expected_top_rows, qsizetype expected_entries)
{
    // A new window for each run, so that no run starts with the tree of the one before.
    BenchWindow window;
    window.resize(1024, 768);
    window.show();
    // Handles the events of showing the window now, which keeps them out of the measured time.
    QApplication::processEvents();

    QElapsedTimer timer;
    timer.start();
    // The file name comes from the installed Dialogs. The tree must be filled when this call
    // returns, because it is painted and checked right after.
    window.events_handler->toolbar_open_click();
    // repaint() paints at once, whereas update() would only post the painting for later and leave
    // it out of the time.
    window.treeView->viewport()->repaint();
    const double seconds = timer.nsecsElapsed() / 1e9;

    // Checked after the clock is read, so the walk over all items does not count. A partial or
    // empty tree would otherwise pass as a fast open.
    const QStandardItem* root = window.treeView->root_item;
    if (!root || root->rowCount() != expected_top_rows || count_below(root) != expected_entries)
        throw std::runtime_error("the open did not show the image's whole tree");
    return seconds;
}

}  // namespace

int main(int argc, char** argv)
{
    // Must be set before the QApplication is made, since its constructor chooses the platform
    // plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    try {
        const Options options = parse(app.arguments());
        const QString build_dir = QCoreApplication::applicationDirPath();
        // Puts the program's own folder first in the search; this has to come before
        // ensure_loaded() to have an effect.
        ImageLibraryLoader::search_path().prepend(build_dir);
        ImageLibraryLoader::ensure_loaded();

        // The X's are replaced by a unique ending, so runs that keep their folder do not overwrite
        // each other's image.
        QTemporaryDir scratch(options.keep_dir.isEmpty() ? QDir::tempPath() + "/bench_open-XXXXXX"
                                                         : options.keep_dir + "/bench_open-XXXXXX");
        if (!options.keep_dir.isEmpty()) scratch.setAutoRemove(false);
        const QString tree = scratch.path() + "/tree";
        const QString image = options.image.isEmpty() ? scratch.path() + "/image.iso" : options.image;
        // Rounds up entries / 1001, as a full folder accounts for itself and 1000 files. 100000
        // entries give 101000 / 1001 = 100 folders, the last one not full. This is also the number
        // of top rows each open must show.
        const int folders = (options.entries + 1000) / 1001;
        // A given image is used as it is. --entries must then match the number it was made with,
        // or the check in open_once() fails.
        if (options.image.isEmpty()) {
            QElapsedTimer timer;
            timer.start();
            make_tree(tree, options.entries);
            run_process("xorriso", {"-as", "mkisofs", "-quiet", "-J", "-R", "-o", image, tree});
            std::printf("image: %d entries (%d folders) made by xorriso in %.1f s\n", options.entries, folders,
                        timer.nsecsElapsed() / 1e9);
        }

        // Larger than any real run, so the first time replaces it; parse() makes sure there is at
        // least one run.
        double best_list = 1e9;
        for (int run = 0; run < options.runs; ++run)
            best_list = std::min(best_list, run_process(build_dir + "/vardex-bench", {"list", image}));
        std::printf("vardex-bench list:                      %.3f s (best of %d)\n", best_list, options.runs);

        auto answers = std::make_unique<OpenAnswers>(image);
        // Ownership moves to install() on the next line, so this plain pointer is kept for reading
        // the messages later.
        OpenAnswers* seen = answers.get();
        Dialogs::install(std::move(answers));
        double best_open = 1e9;
        for (int run = 0; run < options.runs; ++run) best_open = std::min(best_open, open_once(folders, options.entries));
        // A message may mean a failed or incomplete open, so the times are not printed then.
        if (!seen->messages.isEmpty())
            throw std::runtime_error(("the open showed a message: " + seen->messages.first()).toStdString());
        std::printf("open command, background, tree shown:   %.3f s (best of %d)\n", best_open, options.runs);
        std::printf("ratio open / list:                      %.2fx\n", best_open / best_list);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
}
