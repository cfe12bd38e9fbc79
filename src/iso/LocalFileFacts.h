// What a save needs to know of a local file before it adds it: why the file
// cannot go into the image, or its size and modification time. The files of
// a whole save are looked at together, on a few threads.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

struct LocalFileFacts {
    QString problem;  // empty when the file can be added
    std::uint64_t size = 0;
    std::int64_t mtime = 0;
};

LocalFileFacts local_file_facts(const QString& path);

// The facts of every path, in the order of `paths`.
QList<LocalFileFacts> local_file_facts(const QStringList& paths);
