// Local trees and images for the worker tests, made at test time in
// temporary folders: images by our own library through the image handler,
// and by the independent tools for the round trips.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

// One entry of a local tree: a path relative to the root, a folder when it
// ends in "/", else a file with these bytes.
using TreeEntry = QPair<QString, QByteArray>;

// Writes the entries below `root` (folders above a file are made as needed).
void write_tree(const QString& root, const QList<TreeEntry>& entries);

// Builds an image of everything below `source_dir` with our library through
// the image handler; Joliet and Rock Ridge keep the names as they are.
void build_image(const QString& source_dir, const QString& image_path, bool joliet = true, bool rock_ridge = true);

// Every file below `root` by relative path, with its bytes; folders as
// "name/" with empty bytes.
QMap<QString, QByteArray> read_tree(const QString& root);

// Runs a program and returns its exit code; standard output and error are
// appended to `output` when given. -1 when it cannot be started.
int run_tool(const QString& program, const QStringList& arguments, QString* output = nullptr);

// Whether a program is on the PATH.
bool have_tool(const QString& program);

// The entries of the image as 7-Zip extracts them (an empty map when 7z fails).
QMap<QString, QByteArray> extract_with_7z(const QString& image_path, const QString& scratch_dir);
