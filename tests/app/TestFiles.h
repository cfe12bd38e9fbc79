// Small file helpers shared by the shell's tests.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdio>

inline QByteArray read_file(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so a missing file and an empty one give the
    // same result.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

inline void write_file(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(bytes);
}

inline QStringList lines_of(const QByteArray& bytes)
{
    QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    // Text that ends in a newline splits into one empty piece too many: "a\nb\n" gives "a", "b"
    // and "". Just that piece goes, so empty input gives no lines.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// Everything written so far to a stream made with std::tmpfile().
inline QByteArray stream_content(std::FILE* stream)
{
    std::fflush(stream);
    const long end = std::ftell(stream);
    QByteArray bytes(end, '\0');
    std::rewind(stream);
    const std::size_t got = std::fread(bytes.data(), 1, static_cast<std::size_t>(end), stream);
    bytes.resize(static_cast<qsizetype>(got));
    // Back to the end, so that the stream's owner goes on appending.
    std::fseek(stream, 0, SEEK_END);
    return bytes;
}
