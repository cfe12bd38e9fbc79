// Building a new image: adding folders and files under the names of every
// enabled tree, the volume identifiers, and writing.
#include "iso/ISOHandler.h"

#include <stdexcept>

#include "iso/EntryNames.h"
#include "iso/HandlerSupport.h"
#include "iso/PathText.h"

using handler_support::logger;

namespace {

// Backslashes become "/" and the path starts with one "/".
QString image_path_of(const QString& iso_path)
{
    // For example, "docs\a.txt" becomes "/docs/a.txt" and an empty path becomes "/". The leading
    // slash is what lets without_last_component rely on finding one.
    QString path = iso_path;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!path.startsWith(QLatin1Char('/'))) path.prepend(QLatin1Char('/'));
    return path;
}

// "/docs/a.txt" gives "/docs" and "/a.txt" gives an empty text, which callers take to mean the
// root. The path must hold a "/": without one, lastIndexOf gives -1 and left(-1) returns the whole
// path.
QString without_last_component(const QString& path) { return path.left(path.lastIndexOf(QLatin1Char('/'))); }

// Turns use after the library object is gone into an exception instead of a null dereference.
isolib::ImageLibrary& library_of(const std::unique_ptr<isolib::ImageLibrary>& iso)
{
    if (!iso) throw std::runtime_error("The image handler has been closed");
    return *iso;
}

// The failure of adding the file `shown` as the image handler reports it.
[[noreturn]] void fail_adding_file(const QString& shown)
{
    // Called from catch blocks only, since the text is built around the error being handled. The
    // new exception is a std::runtime_error whatever type was caught.
    throw std::runtime_error((QStringLiteral("Failed to add file ") + entry_names::printable(shown) +
                              QStringLiteral(":\n\n") + handler_support::current_error_text() +
                              QStringLiteral("\n\nPlease check:\n- Source file exists and is readable\n- Target path is valid\n"
                                             "- Sufficient disk space available"))
                                 .toStdString());
}

}  // namespace

// Besides working out the names, this may change the image: with Rock Ridge it creates the missing
// parents, so it has to run before the library call that adds the entry. A failure there reaches
// the caller and the entry is not added.
isolib::AddOptions ISOHandler::names_of_new_entry(const QString& iso_path, bool is_dir)
{
    const QString path = image_path_of(iso_path);
    isolib::AddOptions names = saved_names::new_entry_names(naming_handler, path, is_dir, has_joliet, has_rr, has_udf);
    if (has_rr) {
        const QString parent = without_last_component(path);
        // An entry directly under the root has no parent to make, as the root is part of the image
        // from the start.
        if (!parent.isEmpty() && parent != QLatin1String("/")) _ensure_rr_parent_exists(parent);
    }
    if (std::optional<RenamedEntry> renamed = saved_names::renamed_entry(path, names))
        renamed_in_new_image_ << *renamed;
    return names;
}

void ISOHandler::new_image(bool rock_ridge, bool joliet, bool udf)
{
    isolib::NewOptions options;
    options.interchange_level = iso_level;
    if (rock_ridge) options.rock_ridge = "1.09";
    if (joliet) options.joliet = 3;
    if (udf) options.udf = "2.60";
    // The library call comes first: if it throws, the handler's own state below is still
    // untouched.
    library_of(iso).new_image(options);
    opened_tree_.reset();
    kept_open_.reset();
    // Names and the known parent folder belong to one image. A parent remembered from the previous
    // image would make _ensure_rr_parent_exists return early for a folder that the new one lacks.
    naming_handler.reset();
    rr_parent_in_place_.clear();
    renamed_in_new_image_.clear();
}

// The local path serves only the log text; nothing is read from the disk for a folder. Unlike
// add_file, the error is passed on as it was thrown.
void ISOHandler::add_directory(const QString& full_dir_path, const QString& iso_path)
{
    const QString local_path = path_text::normalize_local_path(full_dir_path);
    try {
        library_of(iso).add_directory(names_of_new_entry(iso_path, true));
    } catch (...) {
        logger().error(QStringLiteral("Add folder ") + entry_names::printable(path_text::readable_local(local_path)) +
                       QStringLiteral(" failed: ") + handler_support::current_error_text());
        throw;
    }
}

void ISOHandler::add_file(const QString& full_file_path, const QString& iso_path)
{
    const QString local_path = path_text::normalize_local_path(full_file_path);
    try {
        library_of(iso).add_file(path_text::local_bytes(local_path), names_of_new_entry(iso_path, false));
    } catch (...) {
        fail_adding_file(path_text::readable_local(local_path));
    }
}

// Takes size and modification time from `facts` and hands them to the library with the path, where
// the other overload passes the path alone.
void ISOHandler::add_file(const QString& full_file_path, const QString& iso_path, const LocalFileFacts& facts)
{
    const QString local_path = path_text::normalize_local_path(full_file_path);
    try {
        library_of(iso).add_file(path_text::local_bytes(local_path), facts.size, facts.mtime,
                                 names_of_new_entry(iso_path, false));
    } catch (...) {
        fail_adding_file(path_text::readable_local(local_path));
    }
}

void ISOHandler::add_file_source(const ImageFileSource& source, const QString& iso_path)
{
    try {
        library_of(iso).add_file_data(source.data, source.mtime, names_of_new_entry(iso_path, false));
    } catch (...) {
        // There is no local file to name here, so the message shows the image path.
        fail_adding_file(iso_path);
    }
}

// Walks the path from the root down, so each folder is made after the one holding it: "/a/b" looks
// up "/a", then "/a/b", and adds whichever is missing. It sets a Rock Ridge name on every folder
// it makes, so it is meant for images that have Rock Ridge.
void ISOHandler::_ensure_rr_parent_exists(const QString& parent_path)
{
    // Entries come folder by folder, and nothing is taken out of a new image:
    // a folder found in place stays in place.
    if (!rr_parent_in_place_.isEmpty() && parent_path == rr_parent_in_place_) return;
    try {
        isolib::ImageLibrary& library = library_of(iso);
        QString folder;
        for (const QString& component : parent_path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            folder += QLatin1Char('/') + component;
            // The same ISO 9660 path serves the look-up and the creation, so a folder made here is
            // found under that name by the next call.
            const std::string iso9660 = naming_handler.get_iso_path(folder, true).toStdString();
            isolib::RecordPtr existing;
            try {
                existing = library.get_record(isolib::iso_path(iso9660));
            } catch (const std::exception&) {
                existing = nullptr;  // a failed look-up means the folder is missing
            }
            if (existing) {
                // Thrown outside the inner try on purpose: inside it, the error would be taken for
                // a missing folder.
                if (!existing->is_dir())
                    throw std::runtime_error(("Cannot add entries under " + entry_names::printable(folder) +
                                              ": it is a file, not a folder")
                                                 .toStdString());
                continue;
            }
            // Made in every enabled tree, as the save would have made it.
            isolib::AddOptions names;
            names.iso_path = iso9660;
            names.rr_name = component.toStdString();
            if (has_joliet) names.joliet_path = naming_handler.get_joliet_path(folder, true).toStdString();
            if (has_udf) names.udf_path = naming_handler.get_udf_path(folder, true).toStdString();
            library.add_directory(names);
        }
        // Remembered only once every level is in place. After a failure the earlier value stays,
        // and still holds.
        rr_parent_in_place_ = parent_path;
    } catch (...) {
        logger().error(QStringLiteral("确保 RR 父目录存在时失败: ") + handler_support::current_error_text());
        throw;
    }
}

// An empty field leaves the descriptor's present text alone. The widths 32 and 128 are the sizes
// of these fields in an ISO 9660 volume descriptor, which are fixed and filled with spaces.
void ISOHandler::_apply_iso_info()
{
    isolib::PrimaryVolumeDescriptor& pvd = library_of(iso).pvd();
    if (!iso_info.volume_identifier.isEmpty()) pvd.volume_identifier = _pad_identifier(iso_info.volume_identifier, 32);
    if (!iso_info.publisher_identifier.isEmpty())
        pvd.publisher_identifier.text = _pad_identifier(iso_info.publisher_identifier, 128);
}

void ISOHandler::save_iso(const QString& output_file, const TreeNodeRecord& tree_data)
{
    try {
        // Checked before new_image, which would already have replaced the image held by the
        // library.
        if (output_file.isEmpty()) throw std::invalid_argument("Invalid output file path");
        new_image(has_rr, has_joliet, has_udf);
        // Must follow new_image, so that the identifiers go into the descriptor of the image being
        // built.
        _apply_iso_info();
        add_files_and_directories(tree_data);
        // `iso` is not null here: new_image has already thrown if it was.
        iso->write(path_text::local_bytes(output_file));
        iso->close();
    } catch (...) {
        logger().error(QStringLiteral("Failed to save ISO: ") + handler_support::current_error_text());
        throw;
    }
}

// Writes the image the library holds at this moment, with the identifiers brought up to date;
// unlike save_iso it starts no new image and adds no entries. _apply_iso_info also serves as the
// check that `iso` is set.
void ISOHandler::save_editing_iso(const QString& output_file)
{
    try {
        if (output_file.isEmpty()) throw std::invalid_argument("Invalid output file path");
        _apply_iso_info();
        iso->write(path_text::local_bytes(output_file));
        iso->close();
    } catch (...) {
        logger().error(QStringLiteral("Failed to save ISO: ") + handler_support::current_error_text());
        throw;
    }
}

// Adds the children of `tree_data`, not the node itself, so the root is passed in as it is. Each
// folder is added before its contents, depth first, and the first failure ends the whole walk.
void ISOHandler::add_files_and_directories(const TreeNodeRecord& tree_data)
{
    for (const TreeNodeRecord& node : tree_data.children) {
        if (node.type == QLatin1String("folder")) {
            add_directory(node.path, node.iso_path);
            add_files_and_directories(node);
        } else {
            // Any type other than "folder" is handled as a file.
            add_file(node.path, node.iso_path);
        }
    }
}
