// The one walk of local files and folders that are added to a document: by
// the Add Files and Add Folder buttons, by a drop onto either view, directly
// or in the background, and by `vardex-bench build`. It decides what becomes
// an entry and what is left out, and why:
// - a symbolic link inside a chosen folder adds what it leads to, under the
//   link's name, when that lies inside the chosen folder too; links that lead
//   out of it, nowhere, or back to a folder above them (a loop) are left out,
//   and a folder is added once only, wherever it is met first;
// - FIFOs, devices and sockets are left out (a save could never read them);
// - a file or folder that cannot be read is left out, never added empty;
// - a name that is not valid UTF-8 is added under its readable form (every
//   byte outside a valid sequence read as Latin-1), unless another entry of
//   the folder has that name already; the entry's source keeps the bytes;
// - a name that cannot be an entry of an image (one holding "\") is left out.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

struct WalkedEntry {
    QString source_path;  // local path (path_text::local_bytes gives its exact bytes)
    QString name;         // the entry's name in the document and the image
    bool is_dir = false;
    qsizetype parent = -1;  // index of the folder that holds it; -1 for a chosen path
};

struct SkippedEntry {
    QString path;    // readable local path
    QString reason;  // why it was left out, e.g. "a symbolic link that leads out of the added folder"
};

struct LocalWalk {
    QList<WalkedEntry> entries;  // each folder before its contents
    QList<SkippedEntry> skipped;
};

// The chosen files and folders with everything beneath the folders.
LocalWalk walk_local_paths(const QStringList& chosen_paths);

// What lies in `folder`, each entry as if chosen itself (links inside it
// are judged against `folder`).
LocalWalk walk_folder_contents(const QString& folder);

// The user's warning after an add: every entry left out, with its reason.
QString skipped_entries_text(const QList<SkippedEntry>& skipped);

// One entry left out, for the log: "Not added: <path>: <reason>".
QString skipped_entry_line(const SkippedEntry& skipped);
