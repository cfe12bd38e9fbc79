/*
 * Makes local file trees, packs them into ISO images through ISOHandler, and reads trees back as
 * maps from relative path to bytes. write_tree and read_tree both mark a folder by a trailing
 * slash, so what one writes can be compared with what the other returns. extract_with_7z goes
 * through run_tool and then read_tree, which gives an unpacked image the same form as a local
 * tree. Local files that cannot be opened raise an exception, while a failing program shows in its
 * exit code.
 */
#include "ImageFixtures.h"

#include "../../support/ToolCrash.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <stdexcept>

#include "iso/ISOHandler.h"

// The tests link the image library; this use keeps the linker from dropping
// it, so the image handler binds the linked library without any search.
[[maybe_unused]] static const char* const kLinkedLibraryVersion = isolib_version();

void write_tree(const QString& root, const QList<TreeEntry>& entries)
{
    for (const auto& [relative, bytes] : entries) {
        const QString path = root + QLatin1Char('/') + relative;
        if (relative.endsWith(QLatin1Char('/'))) {
            QDir().mkpath(path);
            continue;
        }
        // QFile does not make missing folders, so "a/b.txt" on its own also creates "a".
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            throw std::runtime_error(("cannot write " + path).toStdString());
    }
}

namespace {
void add_folder_contents(ISOHandler& handler, const QString& folder, const QString& image_folder)
{
    // Sorting by name keeps the order of adding independent of the file system; Hidden brings in
    // dot files.
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString image_path = image_folder + QLatin1Char('/') + entry.fileName();
        if (entry.isDir()) {
            // The folder goes in before its contents, so its entry exists when the children are
            // added.
            handler.add_directory(entry.filePath(), image_path);
            add_folder_contents(handler, entry.filePath(), image_path);
        } else {
            handler.add_file(entry.filePath(), image_path);
        }
    }
}
}  // namespace

void build_image(const QString& source_dir, const QString& image_path, bool joliet, bool rock_ridge)
{
    ISOHandler handler;
    handler.new_image(rock_ridge, joliet, false);
    QList<ISOType> formats{ISOType::ISO9660};
    if (joliet) formats << ISOType::JOLIET;
    if (rock_ridge) formats << ISOType::ROCK_RIDGE;
    handler.set_iso_formats(formats);
    // The empty image folder makes top-level paths such as "/name"; the source folder itself gets
    // no entry.
    add_folder_contents(handler, source_dir, QString());
    handler.iso->write(QFile::encodeName(image_path).toStdString());
    handler.iso->close();
}

QMap<QString, QByteArray> read_tree(const QString& root)
{
    QMap<QString, QByteArray> tree;
    const QDir base(root);
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        const QString relative = base.relativeFilePath(entry.filePath());
        if (entry.isDir()) {
            // The slash keeps an empty folder distinct from an empty file of the same name.
            tree.insert(relative + QLatin1Char('/'), {});
        } else {
            QFile file(entry.filePath());
            if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(("cannot read " + relative).toStdString());
            tree.insert(relative, file.readAll());
        }
    }
    return tree;
}

int run_tool(const QString& program, const QStringList& arguments, QString* output)
{
    struct Ran {
        int exit_code = -1;
        QByteArray printed;
    };
    const Ran ran = testsupport::run_past_tool_crashes(
        [&] {
            QProcess process;
            process.setProcessChannelMode(QProcess::MergedChannels);
            process.start(program, arguments);
            // A program that has not started within 10 seconds yields the default Ran: exit code
            // -1 and no output.
            if (!process.waitForStarted(10000)) return Ran{};
            process.waitForFinished(300000);
            // After a crash exitCode() has no meaning, so -1 stands in for it.
            return Ran{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAll()};
        },
        [](const Ran& one) { return one.printed.toStdString(); });
    // Appending after the helper returns means only the output of the run it hands back reaches
    // the caller.
    if (output) *output += QString::fromLocal8Bit(ran.printed);
    return ran.exit_code;
}

bool have_tool(const QString& program) { return !QStandardPaths::findExecutable(program).isEmpty(); }

QMap<QString, QByteArray> extract_with_7z(const QString& image_path, const QString& scratch_dir)
{
    // Leftovers of an earlier extraction would otherwise show up as entries of this image.
    QDir(scratch_dir).removeRecursively();
    QDir().mkpath(scratch_dir);
    if (run_tool(QStringLiteral("7z"), {QStringLiteral("x"), QStringLiteral("-y"), QStringLiteral("-o") + scratch_dir,
                                        image_path}) != 0)
        return {};
    return read_tree(scratch_dir);
}
