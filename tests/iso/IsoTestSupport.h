// Helpers shared by the image handler's tests: binding the image library
// from the build tree, temporary folders, running the oracle tools and
// capturing log records.
#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDirIterator>
#include <QFileInfo>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <iostream>

#include "iso/ImageLibraryLoader.h"
#include "../support/ToolCrash.h"

// Readable failure messages for Qt texts.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace iso_test {

// Binds build/isolib/libisolib.so (the test does not link it).
inline void bind_library()
{
    const QString build = qEnvironmentVariable("VARDEX_BUILD_DIR");
    if (!build.isEmpty() && !ImageLibraryLoader::search_path().contains(build))
        ImageLibraryLoader::search_path().prepend(build);
    ImageLibraryLoader::ensure_loaded();
}

struct ProcessResult {
    int exit_code = -1;
    QByteArray out;
    QByteArray err;
};

inline ProcessResult run(const QString& program, const QStringList& arguments, const QString& working_dir = {})
{
    const auto run_once = [&] {
        QProcess process;
        if (!working_dir.isEmpty()) process.setWorkingDirectory(working_dir);
        process.start(program, arguments);
        ProcessResult result;
        if (!process.waitForStarted(10000)) {
            result.err = "cannot start " + program.toUtf8();
            return result;
        }
        process.waitForFinished(300000);
        result.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        return result;
    };
    return testsupport::run_past_tool_crashes(
        run_once, [](const ProcessResult& result) { return (result.out + result.err).toStdString(); });
}

// Runs a tool and fails the test when it does not succeed.
inline QByteArray run_ok(const QString& program, const QStringList& arguments, const QString& working_dir = {})
{
    const ProcessResult result = run(program, arguments, working_dir);
    EXPECT_EQ(result.exit_code, 0) << program.toStdString() << " " << arguments.join(' ').toStdString() << "\n"
                                   << result.err.toStdString();
    return result.out;
}

inline void write_file(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(data), data.size());
}

inline QByteArray read_file(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// Every entry below root, sorted: "d rel", "l rel" for a link, "s rel" for
// another special file, "f rel <size> <md5>" (with " <mtime>" in seconds
// when `with_times`).
inline QStringList tree_snapshot(const QString& root, bool with_times = false)
{
    QStringList lines;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString rel = QDir(root).relativeFilePath(path);
        if (info.isSymLink()) lines << "l " + rel;
        else if (info.isDir()) lines << "d " + rel;
        else if (!info.isFile()) lines << "s " + rel;
        else {
            QString line = QStringLiteral("f %1 %2 %3")
                               .arg(rel)
                               .arg(info.size())
                               .arg(QString::fromLatin1(
                                   QCryptographicHash::hash(read_file(path), QCryptographicHash::Md5).toHex()));
            if (with_times) line += ' ' + QString::number(info.lastModified().toSecsSinceEpoch());
            lines << line;
        }
    }
    lines.sort();
    return lines;
}

// Log records written to standard output while `body` runs.
inline QString capture_log(const std::function<void()>& body)
{
    std::fflush(stdout);
    std::cout.flush();
    char name[] = "/tmp/vardex-log-XXXXXX";
    const int capture = mkstemp(name);
    const int saved = dup(1);
    dup2(capture, 1);
    try {
        body();
    } catch (...) {
        std::fflush(stdout);
        std::cout.flush();
        dup2(saved, 1);
        ::close(saved);
        ::close(capture);
        unlink(name);
        throw;
    }
    std::fflush(stdout);
    std::cout.flush();
    dup2(saved, 1);
    ::close(saved);
    ::close(capture);
    const QString text = QString::fromUtf8(read_file(QString::fromLocal8Bit(name)));
    unlink(name);
    return text;
}

inline bool disk_has_room(const QString& folder, quint64 bytes)
{
    struct statvfs info {};
    if (statvfs(QFile::encodeName(folder).constData(), &info) != 0) return false;
    return quint64(info.f_bavail) * info.f_frsize > bytes;
}

// The sector of the records of the ISO 9660 folder `name` in the image
// bytes `bytes`; 0 when no folder record names it.
inline qsizetype iso_folder_sector(const QByteArray& bytes, const QByteArray& name)
{
    const QByteArray identifier = char(name.size()) + name;
    for (qsizetype at = bytes.indexOf(identifier, 32); at >= 0; at = bytes.indexOf(identifier, at + 1)) {
        const qsizetype record = at - 32;
        if ((bytes[record + 25] & 0x02) == 0) continue;
        const auto* extent = reinterpret_cast<const unsigned char*>(bytes.constData() + record + 2);
        return extent[0] | (extent[1] << 8) | (extent[2] << 16) | (qsizetype(extent[3]) << 24);
    }
    return 0;
}

// Zeroes the records of the ISO 9660 folder named `identifier` in the image
// file `image` (and so of the Rock Ridge folder of the same records): its
// extent no longer begins with its own "." record, so it cannot be read.
inline void blank_iso_folder(const QString& image, const QByteArray& identifier)
{
    QByteArray bytes = read_file(image);
    const qsizetype sector = iso_folder_sector(bytes, identifier);
    ASSERT_GT(sector, 0) << "no folder " << identifier.toStdString();
    bytes.replace(sector * 2048, 2048, QByteArray(2048, '\0'));
    write_file(image, bytes);
}

}  // namespace iso_test
