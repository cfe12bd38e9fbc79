// Extraction of entries of the opened image to local files and folders.
//
// The caller names the target; everything below it is made relative to the
// folder descriptors of the walk, so names from the image can never lead
// outside it: a name that is empty, ".", "..", or holds "/", "\" or NUL is
// skipped with a warning, links found in the target are never followed, no
// link is ever made from the image, and each file appears only when whole,
// with the modification time its record carries. Links, special files and
// the entries of folders the listing could not read are skipped.
#include "iso/ISOHandler.h"

#include <QSet>

#include "iso/EntryNames.h"
#include "iso/HandlerSupport.h"
#include "iso/PathText.h"
#include "iso/FileDataCopy.h"
#include "iso/SafeFiles.h"

using handler_support::logger;

namespace {

// What a walk of the image is for: what becomes of the entries it leaves
// out is told in its words.
enum class WalkFor { extraction, save };

struct ExtractionWalk {
    isolib::ImageLibrary& library;
    isolib::Tree tree;
    const isolib::TransferControl& control;
    WalkFor purpose;
    safe_files::DiskFacts disk;  // learnt on the way, for the whole walk
    // Folders that the listing could not read either: they stay empty, as
    // they are in the document, and the user has been told.
    QSet<QString> unreadable;
    qint64 entries = 0;
};

// The head of a log line about entries the walk leaves out.
QString left_out(const ExtractionWalk& walk)
{
    return walk.purpose == WalkFor::save ? QStringLiteral("Left out") : QStringLiteral("Skipped");
}

// The children of a folder; none of a folder known to be unreadable.
std::vector<isolib::RecordPtr> children_of(ExtractionWalk& walk, const QString& iso_path)
{
    try {
        return walk.library.list_children({walk.tree, iso_path.toStdString()});
    } catch (...) {
        if (!walk.unreadable.contains(iso_path)) throw;
        logger().warning(QStringLiteral("%1 the entries of %2, which cannot be read: %3")
                             .arg(left_out(walk), entry_names::printable(iso_path),
                                  handler_support::current_error_text()));
        return {};
    }
}

isolib::ImageLibrary& opened_library(const std::unique_ptr<isolib::ImageLibrary>& iso)
{
    if (!iso || !iso->initialized()) throw std::runtime_error("No image is open");
    return *iso;
}

// The record of `iso_path` in `tree`, which must be there.
isolib::RecordPtr found_record(isolib::ImageLibrary& library, isolib::Tree tree, const QString& iso_path)
{
    isolib::RecordPtr record = library.get_record({tree, iso_path.toStdString()});
    if (!record) throw std::runtime_error(("Source path not found: " + entry_names::printable(iso_path)).toStdString());
    return record;
}

[[noreturn]] void rethrow_logged(const QString& prefix)
{
    logger().error(prefix + handler_support::current_error_text());
    throw;
}

// The data of the file `iso_path` and the time of its record, which the
// data knows: one look-up of the path.
ImageFileSource source_of(isolib::ImageLibrary& library, isolib::Tree tree, const QString& iso_path)
{
    isolib::FileDataPtr data = library.file_data({tree, iso_path.toStdString()});
    const std::optional<std::int64_t> mtime = data->modification_time();
    return {std::move(data), mtime};
}

void copy_file_out(ExtractionWalk& walk, int folder, const QString& name, const QString& iso_path,
                   const QString& shown_path)
{
    try {
        write_image_file(source_of(walk.library, walk.tree, iso_path), folder, name, shown_path, walk.control,
                         &walk.disk);
    } catch (...) {
        rethrow_logged(QStringLiteral("Extract file failed: "));
    }
}

// Writes one file at the local path `target`, whose folder the caller named
// (links on its path are followed); `folders` keeps that folder open.
void extract_to_path(isolib::ImageLibrary& library, isolib::Tree tree, const QString& iso_path, const QString& target,
                     safe_files::CachedFolder& folders, const isolib::TransferControl& control)
{
    const QString name = path_text::local_name(target);
    if (!entry_names::unsafe_name_reason(name).isEmpty())
        throw std::runtime_error(("Not a file path: '" + target + "'").toStdString());
    const QString parent = path_text::local_parent(target);
    int folder = folders.reuse(parent);
    if (folder < 0) folder = folders.keep(parent, safe_files::open_folder(parent));
    write_image_file(source_of(library, tree, iso_path), folder, name, target, control);
}

void extract_children(ExtractionWalk& walk, int folder, const QString& iso_path, const QString& target_path,
                      int depth);

// A folder below the extraction's target: made, filled, and its failure logged.
void extract_subfolder(ExtractionWalk& walk, int parent, const QString& name, const QString& iso_path,
                       const QString& target_path, int depth)
{
    try {
        const safe_files::UniqueFd folder = safe_files::open_subfolder(parent, name, target_path);
        extract_children(walk, folder.get(), iso_path, target_path, depth);
    } catch (...) {
        rethrow_logged(QStringLiteral("Extract failed: "));
    }
}

// The name of a child, or an empty text (with a warning logged) when the
// child must be skipped: a name that cannot stand on disk, a link, a FIFO,
// a device or a socket.
QString usable_name(const ExtractionWalk& walk, const isolib::DirectoryRecord& child, const QString& folder)
{
    const QString name = entry_names::record_name(child);
    const QString unsafe = entry_names::unsafe_name_reason(name);
    if (!unsafe.isEmpty()) {
        logger().warning(
            QStringLiteral("%1 entry \"%2\" in %3: %4")
                .arg(left_out(walk), entry_names::printable(name), entry_names::printable(folder), unsafe));
        return {};
    }
    if (child.is_symlink() || child.is_special()) {
        const bool saving = walk.purpose == WalkFor::save;
        const QString why =
            child.is_symlink()
                ? (saving ? QStringLiteral("links are not carried over into the image")
                          : QStringLiteral("links are not extracted"))
                : (saving ? QStringLiteral("FIFOs, devices and sockets are not carried over into the image")
                          : QStringLiteral("FIFOs, devices and sockets have no data"));
        logger().warning(QStringLiteral("%1 %2 %3: %4")
                             .arg(left_out(walk),
                                  child.is_symlink() ? QStringLiteral("symbolic link") : QStringLiteral("special file"),
                                  entry_names::printable(path_text::join_image_path(folder, name)), why));
        return {};
    }
    return name;
}

// Every child of the folder `iso_path` that extraction takes, in the
// library's order, within the walk's limits: visit(child, name, image path).
template <class Visit>
void for_each_usable_child(ExtractionWalk& walk, const QString& iso_path, int depth, Visit&& visit)
{
    if (depth > handler_support::kMaxFolderDepth)
        throw std::runtime_error(QStringLiteral("Folders nest deeper than %1 levels at %2")
                                     .arg(handler_support::kMaxFolderDepth)
                                     .arg(entry_names::printable(iso_path))
                                     .toStdString());
    for (const isolib::RecordPtr& child : children_of(walk, iso_path)) {
        handler_support::poll_cancel(walk.control);
        if (!child || child->is_dot() || child->is_dotdot()) continue;
        const QString name = usable_name(walk, *child, iso_path);
        if (name.isEmpty()) continue;
        if (++walk.entries > handler_support::kMaxWalkEntries)
            throw std::runtime_error("The image holds more than " + std::to_string(handler_support::kMaxWalkEntries) +
                                     " entries");
        visit(*child, name, path_text::join_image_path(iso_path, name));
    }
}

void extract_children(ExtractionWalk& walk, int folder, const QString& iso_path, const QString& target_path,
                      int depth)
{
    for_each_usable_child(walk, iso_path, depth, [&](const isolib::DirectoryRecord& child, const QString& name,
                                                     const QString& child_iso_path) {
        const QString child_target = path_text::join_local_path(target_path, name);
        if (child.is_dir()) extract_subfolder(walk, folder, name, child_iso_path, child_target, depth + 1);
        else copy_file_out(walk, folder, name, child_iso_path, child_target);
    });
}

// The files below `iso_path` that extract_children would write, by image path.
void collect_sources(ExtractionWalk& walk, const QString& iso_path, int depth, QHash<QString, ImageFileSource>& sources)
{
    for_each_usable_child(walk, iso_path, depth, [&](const isolib::DirectoryRecord& child, const QString&,
                                                     const QString& child_iso_path) {
        if (child.is_dir()) collect_sources(walk, child_iso_path, depth + 1, sources);
        else sources.insert(child_iso_path, source_of(walk.library, walk.tree, child_iso_path));
    });
}

ExtractionWalk start_walk(isolib::ImageLibrary& library, isolib::Tree tree, const isolib::TransferControl& control,
                          const QList<ImageNote>& notes, WalkFor purpose = WalkFor::extraction)
{
    QSet<QString> unreadable;
    for (const ImageNote& note : notes)
        if (note.kind == ImageNote::Kind::unreadable) unreadable.insert(note.path);
    return ExtractionWalk{library, tree, control, purpose, {}, std::move(unreadable)};
}

int depth_of(const QString& image_path)
{
    return int(image_path.split(QLatin1Char('/'), Qt::SkipEmptyParts).size());
}

}  // namespace

safe_files::PendingFile prepare_image_file(const ImageFileSource& source, int folder, const QString& shown_path,
                                           const isolib::TransferControl& control, safe_files::DiskFacts* disk)
{
    isolib::TransferControl named = control;
    named.destination = path_text::local_bytes(shown_path);
    return safe_files::prepare_file(
        folder, shown_path,
        [&](int fd) {
            source.data->copy_to(fd, named);
            if (source.mtime) safe_files::set_modification_time(fd, *source.mtime);
            return std::int64_t(source.data->size());
        },
        control.temporary_file, disk);
}

safe_files::WrittenFile write_image_file(const ImageFileSource& source, int folder, const QString& name,
                                         const QString& shown_path, const isolib::TransferControl& control,
                                         safe_files::DiskFacts* disk)
{
    return prepare_image_file(source, folder, shown_path, control, disk).place(name, shown_path, true);
}

void ISOHandler::extract_files(const QStringList& source_paths, const QString& target_dir,
                               const isolib::TransferControl& control)
{
    try {
        for (const QString& source_path : source_paths) {
            handler_support::poll_cancel(control);
            extract_to(source_path, target_dir, control);
        }
    } catch (...) {
        rethrow_logged(QStringLiteral("Extract failed: "));
    }
}

void ISOHandler::extract_files(const QString& source_path, const QString& target_dir,
                               const isolib::TransferControl& control)
{
    extract_files(QStringList{source_path}, target_dir, control);
}

void ISOHandler::extract_to(const QString& source_path, const QString& target_path,
                            const isolib::TransferControl& control)
{
    try {
        const QString source = path_text::normalize_image_path(source_path);
        const QString target = path_text::normalize_local_path(target_path);
        isolib::ImageLibrary& library = opened_library(iso);
        const isolib::RecordPtr record = found_record(library, active_tree(), source);
        if (record->is_dir()) {
            extract_directory(source, target, control);
            return;
        }
        try {
            extract_to_path(library, active_tree(), source, target, last_target_folder_, control);
        } catch (...) {
            rethrow_logged(QStringLiteral("Extract file failed: "));
        }
    } catch (...) {
        rethrow_logged(QStringLiteral("Extract failed: "));
    }
}

void ISOHandler::extract_file(const QString& iso_path, const QString& target_path,
                              const isolib::TransferControl& control)
{
    try {
        isolib::ImageLibrary& library = opened_library(iso);
        found_record(library, active_tree(), iso_path);  // a missing path is named as such
        extract_to_path(library, active_tree(), iso_path, path_text::normalize_local_path(target_path),
                        last_target_folder_, control);
    } catch (...) {
        rethrow_logged(QStringLiteral("Extract file failed: "));
    }
}

safe_files::PendingFile ISOHandler::prepare_extracted_file(const QString& iso_path, int folder,
                                                           const QString& shown_path,
                                                           const isolib::TransferControl& control,
                                                           safe_files::DiskFacts* disk)
{
    try {
        return prepare_image_file(file_source(iso_path), folder, shown_path, control, disk);
    } catch (...) {
        rethrow_logged(QStringLiteral("Extract file failed: "));
    }
}

void ISOHandler::finish_extraction() { last_target_folder_.clear(); }

void ISOHandler::extract_directory(const QString& iso_path, const QString& target_path,
                                   const isolib::TransferControl& control)
{
    try {
        const QString target = path_text::normalize_local_path(target_path);
        ExtractionWalk walk = start_walk(opened_library(iso), active_tree(), control, listing_notes_);
        const safe_files::UniqueFd folder = safe_files::open_folder(target);
        extract_children(walk, folder.get(), iso_path, target, depth_of(iso_path));
    } catch (...) {
        rethrow_logged(QStringLiteral("Extract failed: "));
    }
}

ImageFileSource ISOHandler::file_source(const QString& iso_path)
{
    return source_of(opened_library(iso), active_tree(), iso_path);
}

QHash<QString, ImageFileSource> ISOHandler::file_sources(const isolib::TransferControl& control)
{
    try {
        ExtractionWalk walk = start_walk(opened_library(iso), active_tree(), control, listing_notes_, WalkFor::save);
        QHash<QString, ImageFileSource> sources;
        collect_sources(walk, QStringLiteral("/"), 0, sources);
        return sources;
    } catch (...) {
        rethrow_logged(QStringLiteral("Extract failed: "));
    }
}
