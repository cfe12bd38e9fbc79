/*
 * Writes a document tree as a new ISO image and reports through signals. save() notes what the
 * opened image holds that cannot be carried over and where its file data lies, closes it, fills a
 * new image by walking the tree, and writes that. Trouble with single entries is collected and
 * sent as one warning after the write, while an exception ends the save and puts the handler back
 * on the opened image. The members step_, new_image_started_ and original_closed_ record how far
 * the run has come; the error text and restore_handler() depend on them.
 */
#include "workers/SaveWorker.h"

#include <QDir>
#include <QSet>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <system_error>

#include "app/Logger.h"
#include "iso/CountText.h"
#include "iso/EntryNames.h"
#include "iso/FailureText.h"
#include "iso/ISOHandler.h"
#include "iso/ImageNotes.h"
#include "iso/PathText.h"
#include "iso/SystemFailure.h"
#include "isolib/output_target.h"
#include "isolib/write_progress.h"
#include "workers/ErrorText.h"
#include "workers/InterruptCleanup.h"

namespace {
Logger& logger() { return get_logger(QStringLiteral("SaveWorker")); }

const QString kInitializing = QStringLiteral("Creating ISO image...\nInitializing");
const QString kExtracting = QStringLiteral("Creating ISO image...\nExtracting original files");
const QString kBuilding = QStringLiteral("Creating ISO image...\nBuilding file structure");
const QString kFinalizing = QStringLiteral("Creating ISO image...\nFinalizing structure");
const QString kWriting = QStringLiteral("Creating ISO image...\nWriting to disk");
const QString kCompleted = QStringLiteral("Creating ISO image...\nCompleted successfully");

bool is_folder(const TreeNodeRecord& node) { return node.type == QLatin1String("folder"); }

// A node without an origin counts as an entry of the opened image.
bool is_original(const TreeNodeRecord& node)
{
    return node.source.isEmpty() || node.source == QLatin1String("original");
}

std::string local_path(const QString& path) { return path_text::local_bytes(path); }

// "/" and the names of an image path; nothing for a "." or ".." among them:
// a name that would lead elsewhere never names an entry.
std::optional<QString> entry_path(const QString& iso_path)
{
    // Empty parts are skipped, so "//A/B/" becomes "/A/B" and an empty path becomes "/". Paths in
    // this one form can be used as lookup keys.
    const QStringList parts = iso_path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.contains(QStringLiteral("..")) || parts.contains(QStringLiteral("."))) return std::nullopt;
    return QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

// Why an entry of the opened image that the document does not hold is not
// in the new image.
QString left_out_reason(const ImageNote& note)
{
    if (note.kind == ImageNote::Kind::unreadable)
        return QStringLiteral("its entries not carried over: they could not be read from the opened image");
    return QStringLiteral("not carried over: ") + image_notes::left_out_kind(note);
}

// The trees of the opened image that could not be read, and so cannot be
// carried over, where the new image does not have them either: one text each.
QStringList trees_not_carried(const isolib::ImageLibrary& library, const SaveInfo& info)
{
    QStringList texts;
    for (const isolib::ImageDamage& damage : library.damages()) {
        if (damage.recovered) continue;
        const QString what = entry_names::printable(QString::fromStdString(damage.what));
        if (damage.tree == isolib::Tree::udf && !info.has_udf)
            texts << QStringLiteral("The opened image's UDF tree could not be read (%1): the saved image has no UDF "
                                    "tree.")
                         .arg(what);
        else if (damage.tree == isolib::Tree::joliet && !info.has_joliet)
            texts << QStringLiteral("The opened image's Joliet root could not be found (%1): the saved image has no "
                                    "Joliet tree.")
                         .arg(what);
        else if (damage.tree == isolib::Tree::iso && !library.has_rock_ridge() && !info.has_rr)
            texts << QStringLiteral("The opened image's ISO 9660 root could not be found (%1), so whether it held "
                                    "Rock Ridge names is unknown: the saved image has none.")
                         .arg(what);
    }
    return texts;
}

// The image paths of the folders of the opened image that the save tree
// still holds, the root included.
void original_folders(const TreeNodeRecord& node, QSet<QString>& folders)
{
    if (!is_folder(node)) return;
    // An empty iso_path marks the root, which is entered whatever its source.
    if (node.iso_path.isEmpty()) folders.insert(QStringLiteral("/"));
    else if (is_original(node)) folders.insert(node.path);
    // The walk goes on below added folders too, because a folder of the opened image can sit
    // inside one.
    for (const TreeNodeRecord& child : node.children) original_folders(child, folders);
}

// The image paths of the entries of the opened image that the save tree
// still holds.
void original_entries(const TreeNodeRecord& node, QSet<QString>& entries)
{
    // An unusable path is passed over here without a word; process_node() throws for the same node
    // later.
    if (!node.iso_path.isEmpty() && is_original(node))
        if (const std::optional<QString> path = entry_path(node.iso_path)) entries.insert(*path);
    for (const TreeNodeRecord& child : node.children) original_entries(child, entries);
}
}  // namespace

SaveWorker::SaveWorker(std::shared_ptr<ISOHandler> handler, SaveInfo info)
    : QObject(nullptr), iso_handler(std::move(handler)), save_info(std::move(info))
{
    register_worker_meta_types();
}

// Only sets the flag. The walk notices it at the next node, and the library calls through the
// control they were given.
void SaveWorker::cancel() { should_stop = true; }

int SaveWorker::_count_items(const TreeNodeRecord& tree_data)
{
    // The root has an empty iso_path and is not counted: a root with one folder holding two files
    // gives 3. Entries that are later left out are counted all the same.
    int count = (!is_folder(tree_data) || !tree_data.iso_path.isEmpty()) ? 1 : 0;
    for (const TreeNodeRecord& child : tree_data.children) count += _count_items(child);
    return count;
}

void SaveWorker::save()
{
    // One flag serves cancel(), the library calls and the interrupt handling, so a stop from any
    // of them ends the save in the same way.
    isolib::TransferControl control;
    control.cancel = &should_stop;
    control.temporary_file = interrupt_cleanup::track_temporary_file;
    const interrupt_cleanup::StopFlag stop_on_interrupt(&should_stop);
    // Once the new image has replaced the output, the save is done: a stop
    // that comes later changes nothing.
    bool written = false;
    try {
        if (!iso_handler || !iso_handler->iso) throw std::runtime_error("The image handler holds no image library");
        isolib::ImageLibrary& library = *iso_handler->iso;

        emit progress_updated(0, kInitializing);
        // The write would refuse such an output; nothing is done for it.
        const isolib::OutputTarget output = isolib::resolve_output_target(local_path(save_info.output_file));
        if (!output.refusal.empty()) throw std::runtime_error(output.refusal);

        // step_ is set before the calls it stands for, because the catch block reads it to word
        // the cause.
        step_ = SaveStep::temporary_folder;
        // If this throws, temp_dir is not assigned and _cleanup() has no new folder to remove.
        temp_dir = make_temp_dir(temp_dir_on_interrupt_);

        const bool has_original = save_info.original_iso && !save_info.original_iso->isEmpty();
        if (has_original) {
            // What the opened image holds and the document cannot carry.
            QSet<QString> folders;
            original_folders(save_info.tree_data, folders);
            // Only notes within folders the document still holds are reported; a folder taken out
            // of the document brings no warning about its contents.
            for (const ImageNote& note : image_notes::within(iso_handler->listing_notes(), folders))
                left_out_.append({note.path, left_out_reason(note)});
            QSet<QString> kept;
            original_entries(save_info.tree_data, kept);
            // The second pass over the notes looks for entries that do go into the new image, but
            // under the name shown instead of the recorded one.
            for (const ImageNote& note : iso_handler->listing_notes())
                if (kept.contains(note.path))
                    if (const std::optional<QString> what = saved_names::written_as_shown(note))
                        written_as_shown_ << saved_names::entry_line(note.path, *what);
            emit progress_updated(2, kExtracting);
            step_ = SaveStep::opened_image;
            // The files of the opened image go into the new image straight
            // from it: what is kept here is where their data lies, which
            // stays readable once the image is closed.
            original_files_ = iso_handler->file_sources(control);
            // These facts are asked of the open library, so they have to be taken before close().
            boot_record_left_out_ = library.has_el_torito();
            trees_not_carried_ = trees_not_carried(library, save_info);
            library.close();
            // Tells restore_handler() that the opened image must be opened again if the save does
            // not finish. Without an opened image it is not set here.
            original_closed_ = true;
        }

        emit progress_updated(5, kBuilding);
        step_ = SaveStep::entries;
        // Set before new_image(), so that a failure inside that call still makes restore_handler()
        // close a half-made image.
        new_image_started_ = true;
        iso_handler->new_image(save_info.has_rr, save_info.has_joliet, save_info.has_udf);
        iso_handler->set_iso_info(save_info.iso_info);
        iso_handler->set_iso_formats(save_info.formats);
        iso_handler->_apply_iso_info();

        // The order matters: layout_work() needs total_items_, and write_work() needs the sizes
        // found by look_at_added_files() and the sources in original_files_.
        total_items_ = _count_items(save_info.tree_data);
        current_item_ = 0;
        look_at_added_files();
        progress_.emplace(total_items_, layout_work() + write_work(save_info.tree_data));
        process_node(save_info.tree_data);
        const QList<RenamedEntry> renamed = iso_handler->renamed_in_new_image();

        // process_node() returns quietly on a stop, so the tree may be incomplete here and must
        // not be written.
        if (should_stop) {
            end_stopped();
            return;
        }

        emit progress_updated(progress_->entries_end(), kFinalizing);
        emit progress_updated(progress_->write_start(), kWriting);
        // The data moves in the write: its bytes and files move the bar.
        isolib::TransferControl write_control = control;
        // The copied control keeps the stop flag and the temporary file hook, so the write can
        // still be cancelled. Calls that leave the bar where it is emit nothing.
        write_control.progress = [this](std::uint64_t done, std::uint64_t total) {
            if (const auto percent = progress_->write_report(done, total)) emit progress_updated(*percent, kWriting);
        };
        step_ = SaveStep::writing;
        library.write(local_path(save_info.output_file), write_control);
        // From here on an exception is reported as an error even after a stop, because the silent
        // ending below requires that nothing was written.
        written = true;
        library.close();
        original_files_.clear();  // lets go of the opened image file
        // The library is closed by now, so restore_handler() has no new image left to close.
        new_image_started_ = false;
        emit progress_updated(95, ReadBackProgress::text());

        _cleanup();
        // Queued receivers get these signals in the order of emission: the warning, the request to
        // reopen, the completion and the final 100.
        warn_of_changes(renamed);
        emit reopen_iso(save_info.output_file);
        emit save_completed();
        emit progress_updated(100, kCompleted);
        logger().info(QStringLiteral("Save operation completed successfully: ") +
                      entry_names::printable(save_info.output_file));
    } catch (...) {
        // A stop that reached the copy or the write surfaces as a failure of
        // that call: it is a stop all the same, and stops are silent.
        if (should_stop && !written) {
            end_stopped();
            return;
        }
        // The error helpers take no argument and read the exception being handled, so they must be
        // called inside this catch block.
        const QString cause =
            save_failure_cause(step_, current_error_text(), save_info.original_iso.value_or(QString()));
        const isolib::FailureKind kind = failure_text::current_kind();
        logger().error(QStringLiteral("Save operation failed: ") + cause);
        _cleanup();
        // The handler is put back before the error is announced, so a receiver of save_error does
        // not meet it with a half-built image.
        restore_handler();
        emit save_error(save_failure_text(kind, cause));
    }
}

// Puts the findings of the run into one message with a fixed order of sections and logs each
// section separately. It is called only after a successful write, since a stopped or failed save
// has no image to warn about. With no findings, no signal is sent.
void SaveWorker::warn_of_changes(const QList<RenamedEntry>& renamed)
{
    QString text;  // paragraphs, an empty line between them
    const auto add_paragraph = [&text](const QString& paragraph) {
        if (!text.isEmpty()) text += QStringLiteral("\n\n");
        text += paragraph;
    };
    if (!left_out_.isEmpty()) {
        QString lines;  // one line per entry, each after a line break
        for (const LeftOut& entry : left_out_)
            lines += QLatin1Char('\n') + saved_names::entry_line(entry.path, entry.reason);
        logger().warning(QStringLiteral("Saved without %1:").arg(entry_count_text(left_out_.size())) + lines);
        // Each entry line starts with a line break, so the one ending the heading leaves an empty
        // line above the list. The log heading has none and the list follows directly.
        add_paragraph(QStringLiteral("Some entries were left out of the image:\n") + lines);
    }
    if (!renamed.isEmpty()) {
        QString all;  // the log names every one
        for (const RenamedEntry& entry : renamed)
            all += QLatin1Char('\n') + saved_names::renamed_line(entry);
        logger().warning(QStringLiteral("Saved %1 under other names:").arg(entry_count_text(renamed.size())) + all);
        add_paragraph(saved_names::save_warning_section(renamed, save_info.has_rr));
    }
    if (!written_as_shown_.isEmpty()) {
        // Here join() puts breaks only between the lines, so the heading has to bring its own.
        logger().warning(QStringLiteral("Saved %1 under the names shown, not as recorded:\n")
                             .arg(entry_count_text(written_as_shown_.size())) +
                         written_as_shown_.join(QLatin1Char('\n')));
        add_paragraph(saved_names::shown_names_section(written_as_shown_));
    }
    for (const QString& tree : trees_not_carried_) {
        logger().warning(tree);
        add_paragraph(tree);
    }
    if (boot_record_left_out_) {
        const QString boot = QStringLiteral("The opened image's El Torito boot record was not carried over: the "
                                            "saved image does not boot.");
        logger().warning(boot);
        add_paragraph(boot);
    }
    if (!text.isEmpty()) emit save_warning(text);
}

// Returns the folder's path and fills the registration passed by reference, which _cleanup()
// releases once the folder is gone.
QString SaveWorker::make_temp_dir(interrupt_cleanup::Registration& kept)
{
    // Made anew on every save, readable by this user only, and removed by an
    // interrupt from the moment it exists.
    try {
        return path_text::local_text(
            interrupt_cleanup::make_kept_folder(local_path(QDir::tempPath() + QStringLiteral("/vardex_XXXXXX")), kept));
    } catch (const std::system_error& error) {
        const QString text = QStringLiteral("Cannot create a temporary folder in ") +
                             entry_names::printable(QDir::tempPath()) + QStringLiteral(": ") +
                             QString::fromStdString(error.code().message());
        // An error number can be read as a system error only in these two categories. In another
        // category the same number may mean something else, so the kind becomes other and no
        // advice is given.
        const bool from_the_system = error.code().category() == std::system_category() ||
                                     error.code().category() == std::generic_category();
        // The kind travels with the exception, so save() can choose advice for the failure without
        // parsing the text.
        throw safe_files::SystemFailure(text, from_the_system ? isolib::failure_kind(isolib::Access::writing,
                                                                                    error.code().value())
                                                              : isolib::FailureKind::other);
    }
}

// Sends no signal: a stopped save ends without an error or a completion.
void SaveWorker::end_stopped()
{
    _cleanup();
    restore_handler();
}

// Adds a node and then its children, so a directory is in the new image before anything inside it.
// A file that cannot be used is noted in left_out_ and skipped, while an exception ends the whole
// save.
void SaveWorker::process_node(const TreeNodeRecord& node)
{
    if (should_stop) return;

    if (is_folder(node)) {
        // The root has no path of its own and is not added; only its children are.
        if (!node.iso_path.isEmpty()) {
            iso_handler->add_directory(copy_path_of(node.iso_path), node.iso_path);
            ++current_item_;
            emit_entry_progress(QStringLiteral("Processing items: (") + QString::number(current_item_) +
                                QLatin1Char('/') + QString::number(total_items_) +
                                QStringLiteral("): \nCurrent item: ") + entry_names::printable(node.name));
        }
        // The pointers lead into the node's own children, so the tree must not change during the
        // walk.
        for (const TreeNodeRecord* child : saved_names::in_naming_order(node.children)) process_node(*child);
        return;
    }

    if (is_original(node)) {
        const auto original = original_files_.constFind(image_path_of(node.iso_path));
        // A skipped file does not raise current_item_, so with entries left out the count ends
        // below the total and the bar jumps at the finalizing step.
        if (original == original_files_.cend()) {
            left_out_.append({node.iso_path, QStringLiteral("no longer exists on disk")});
            return;
        }
        iso_handler->add_file_source(*original, node.iso_path);
    } else {
        // look_at_added_files() collects by the same test that leads here, so each added file has
        // its facts in the map.
        const LocalFileFacts facts = added_files_.value(node.path);
        if (!facts.problem.isEmpty()) {
            left_out_.append({path_text::readable_local(node.path), facts.problem});
            return;
        }
        iso_handler->add_file(node.path, node.iso_path, facts);
    }
    ++current_item_;
    emit_entry_progress(QStringLiteral("Processing file/directory (") + QString::number(current_item_) +
                        QLatin1Char('/') + QString::number(total_items_) + QStringLiteral("): \n") +
                        entry_names::printable(node.name));
}

// Examines the added files in one batch before the walk, because their sizes are needed for the
// bar's shares before the first entry is added.
void SaveWorker::look_at_added_files()
{
    QStringList paths;
    // A lambda held by auto cannot call itself by name, hence the std::function.
    const std::function<void(const TreeNodeRecord&)> collect = [&](const TreeNodeRecord& node) {
        if (!is_folder(node) && !is_original(node)) paths.append(node.path);
        for (const TreeNodeRecord& child : node.children) collect(child);
    };
    collect(save_info.tree_data);
    const QList<LocalFileFacts> facts = local_file_facts(paths);
    // The facts are matched to the paths by position, so both lists must have the same order and
    // length. A local path added twice ends up as one entry in the map.
    for (qsizetype i = 0; i < paths.size(); ++i) added_files_.insert(paths.at(i), facts.at(i));
}

QString SaveWorker::copy_path_of(const QString& iso_path) const
{
    // temp_dir must hold a folder here; save() makes it before the walk. The image path starts
    // with "/", so no separator is needed.
    return *temp_dir + image_path_of(iso_path);
}

QString SaveWorker::image_path_of(const QString& iso_path)
{
    const std::optional<QString> path = entry_path(iso_path);
    // A "." or ".." in the path ends the whole save instead of leaving out one entry.
    if (!path) throw std::runtime_error(("Invalid path in the image: " + entry_names::printable(iso_path)).toStdString());
    return *path;
}

// Needs progress_, which save() sets just before the walk.
void SaveWorker::emit_entry_progress(const QString& text) { emit progress_updated(progress_->entry(current_item_), text); }

// Sums the data the write has to copy. A file of 1000 bytes counts as 1000 + kWriteFileWork, an
// empty file as 0, and a folder only as the sum of its children.
std::uint64_t SaveWorker::write_work(const TreeNodeRecord& node) const
{
    if (is_folder(node)) {
        std::uint64_t work = 0;
        for (const TreeNodeRecord& child : node.children) work += write_work(child);
        return work;
    }
    std::uint64_t bytes = 0;
    if (is_original(node)) {
        // A bad path or a file that is not found counts as no data instead of throwing;
        // process_node() deals with both.
        const ImageFileSource original = original_files_.value(entry_path(node.iso_path).value_or(QString()));
        if (original.data) bytes = original.data->size();
    } else {
        bytes = added_files_.value(node.path).size;
    }
    return bytes > 0 ? bytes + isolib::kWriteFileWork : 0;
}

std::uint64_t SaveWorker::layout_work() const
{
    // ISO 9660 is always written and counts as 1. Rock Ridge extends that tree and does not add
    // one.
    const int trees = 1 + (save_info.has_joliet ? 1 : 0) + (save_info.has_udf ? 1 : 0);
    // The extra 1 is the root, which _count_items() leaves out. With 9 items and Joliet this gives
    // 10 * 2 = 20 times kWriteEntryWork, multiplied in 64 bits.
    return std::uint64_t(total_items_ + 1) * std::uint64_t(trees) * isolib::kWriteEntryWork;
}

// Can be called again at no cost, since it does nothing once the folder is gone.
void SaveWorker::_cleanup()
{
    if (!temp_dir) return;
    const std::filesystem::path folder(local_path(*temp_dir));
    std::error_code error;
    // The overloads with an error code do not throw on a file system error, which matters because
    // this also runs inside the catch block of save().
    if (std::filesystem::exists(folder, error)) std::filesystem::remove_all(folder, error);
    if (error) {
        logger().error(QStringLiteral("Failed to cleanup temp directory: ") + QString::fromStdString(error.message()));
        // After a failed removal both the path and the registration are kept, so an interrupt can
        // still remove the folder.
        return;
    }
    temp_dir.reset();
    temp_dir_on_interrupt_.release();
}

// Brings the handler back to the opened image after a stop or a failure. The flags tell which
// parts need undoing, so it can be called from whatever point the save reached.
void SaveWorker::restore_handler()
{
    if (!iso_handler) return;
    const QString original = save_info.original_iso.value_or(QString());
    try {
        // The half-made image is closed first, because the same library object is to open the
        // original again.
        if (new_image_started_ && iso_handler->iso && iso_handler->iso->initialized()) iso_handler->iso->close();
        new_image_started_ = false;
        // If the opened image was never closed, or there was none, nothing has to be opened.
        if (!original_closed_) return;
        iso_handler->open_iso(original);
        // The save's own settings are put over those that came with reopening, so the volume
        // information and formats chosen for this save are kept.
        iso_handler->set_iso_info(save_info.iso_info);
        iso_handler->set_iso_formats(save_info.formats);
        original_closed_ = false;
        logger().info(QStringLiteral("Reopened ") + original + QStringLiteral(" after the unfinished save"));
    } catch (...) {
        // The failure is only logged: letting it out would keep save() from sending save_error.
        // original_closed_ stays true if the image could not be opened again.
        logger().error(QStringLiteral("Failed to reopen ") + original +
                       QStringLiteral(" after the unfinished save: ") + current_error_text());
    }
}
