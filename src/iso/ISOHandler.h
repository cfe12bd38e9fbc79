// The image handler: the one object through which the editor opens, lists,
// extracts, builds and writes images. It owns one library object, the format
// flags of its image, the volume information and the naming of new entries.
//
// Used by one thread at a time; no locks. Held by std::shared_ptr.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "isolib/isolib.h"
#include "iso/FileStamp.h"
#include "iso/LocalFileFacts.h"
#include "iso/Records.h"
#include "iso/CachedFolder.h"
#include "iso/PendingFile.h"
#include "iso/SavedNames.h"
#include "iso/Utils.h"

// The data of one file of an opened image and the time its record carries:
// all its extraction needs, on any thread, also after the image is closed.
struct ImageFileSource {
    isolib::FileDataPtr data;
    std::optional<std::int64_t> mtime;
};

// Fills a file with `source` and its time in the open folder `folder`, to be
// put in place later (PendingFile::place). Any thread may call it.
// `shown_path` is the target's path: it names the target in errors, and the
// temporary file beside it where one is needed (control.temporary_file).
// `disk`: what the run has learnt of the disk (prepare_file).
safe_files::PendingFile prepare_image_file(const ImageFileSource& source, int folder, const QString& shown_path,
                                           const isolib::TransferControl& control = {},
                                           safe_files::DiskFacts* disk = nullptr);

// Writes `source` as the file `name` in the open folder `folder`, appearing
// only when whole and with its time, as the handler's extraction writes a
// file: a file it replaces keeps its permissions and, where we may, its
// owner. Any thread may call it. `shown_path` names the target in errors.
safe_files::WrittenFile write_image_file(const ImageFileSource& source, int folder, const QString& name,
                                         const QString& shown_path, const isolib::TransferControl& control = {},
                                         safe_files::DiskFacts* disk = nullptr);

class ISOHandler {
public:
    ISOHandler();
    ~ISOHandler();
    ISOHandler(const ISOHandler&) = delete;
    ISOHandler& operator=(const ISOHandler&) = delete;

    bool is_opened() const;

    // ---- opening and listing
    // Throws std::runtime_error with the ready "Failed to open ISO file: ..." text.
    // Asked to open the file it opened last once more, while it still holds
    // it open and the file is unchanged (the same device, inode, size and
    // modification time), it hands out what that open gave without reading
    // the image again: the open command reads an image whole to count its
    // entries, then again in the background. `entry_listed` is called for
    // each entry of the shown tree as it is read (not for a kept open).
    OpenIsoResult open_iso(const QString& file_path, const std::function<void()>& entry_listed = {});
    // Never throws: a folder that cannot be listed gives an empty list.
    QList<ListingRecord> _get_directory_contents(const QString& dir_path);
    // What the last listing (open_iso or _get_directory_contents) left out,
    // showed under another name or could not read, in listing order; after
    // open_iso, then the entries only the image's other trees hold.
    const QList<ImageNote>& listing_notes() const { return listing_notes_; }

    // ---- extraction (ISOHandlerExtract.cpp): every failure is logged and
    // passed on with its text; a stop request through `control` ends the
    // walk with isolib::OperationCancelled. Entries whose names cannot stand
    // on disk, and symbolic links, are skipped with a warning. Each file gets
    // the modification time its record carries.
    void extract_files(const QStringList& source_paths, const QString& target_dir,
                       const isolib::TransferControl& control = {});
    void extract_files(const QString& source_path, const QString& target_dir,
                       const isolib::TransferControl& control = {});
    void extract_to(const QString& source_path, const QString& target_path,
                    const isolib::TransferControl& control = {});
    void extract_file(const QString& iso_path, const QString& target_path,
                      const isolib::TransferControl& control = {});
    // Fills the file `iso_path` for the target `shown_path` in the open
    // folder `folder`, a descriptor the caller has opened and checked itself;
    // the caller puts it in place (PendingFile::place). Nothing changes at
    // the target before that.
    safe_files::PendingFile prepare_extracted_file(const QString& iso_path, int folder, const QString& shown_path,
                                                   const isolib::TransferControl& control = {},
                                                   safe_files::DiskFacts* disk = nullptr);
    // Lets go of the folder that extract_file keeps open between calls; the
    // caller that extracts file by file calls it when it is done.
    void finish_extraction();
    void extract_directory(const QString& iso_path, const QString& target_path,
                           const isolib::TransferControl& control = {});
    // The data and the time of the file `iso_path`, to be written later or
    // on another thread (prepare_image_file); refuses what prepare_extracted_file
    // refuses before it writes anything. Logs nothing: the caller does.
    ImageFileSource file_source(const QString& iso_path);
    // Every file that extract_files("/", ...) would write, by its image path
    // ("/" first), without writing any: the same entries are skipped, the
    // same failures end the walk.
    QHash<QString, ImageFileSource> file_sources(const isolib::TransferControl& control = {});

    // ---- formats
    void set_iso_formats(const QList<ISOType>& formats);

    // ---- building a new image
    // Starts a new image in the library object (interchange level ISO_LEVEL;
    // Rock Ridge "1.09", Joliet 3, UDF "2.60" as asked) with fresh naming
    // state. Use this rather than iso->new_image() so names start afresh.
    void new_image(bool rock_ridge, bool joliet, bool udf);
    void add_directory(const QString& full_dir_path, const QString& iso_path);
    // Throws std::runtime_error with the ready "Failed to add file ..." text.
    void add_file(const QString& full_file_path, const QString& iso_path);
    // The same for a file whose facts the caller has looked up already.
    void add_file(const QString& full_file_path, const QString& iso_path, const LocalFileFacts& facts);
    // A file whose data comes from a file of an image opened before; the
    // same failures as add_file.
    void add_file_source(const ImageFileSource& source, const QString& iso_path);
    void _ensure_rr_parent_exists(const QString& parent_path);
    void _apply_iso_info();
    void save_iso(const QString& output_file, const TreeNodeRecord& tree_data);
    void save_editing_iso(const QString& output_file);
    void add_files_and_directories(const TreeNodeRecord& tree_data);
    // The entries added to the new image so far whose name, as a reopen
    // shows it or in the UDF tree, is not their name in the document; in
    // adding order.
    const QList<RenamedEntry>& renamed_in_new_image() const { return renamed_in_new_image_; }

    void close();

    // ---- volume information
    // The record after reading it from the image; an empty map when reading
    // failed; nullopt when the handler holds no library object.
    std::optional<QVariantMap> load_iso_info();
    static QString _safe_decode(const std::string& data);
    static ItemCounts _count_items(const QList<ListingRecord>& items);

    // ---- extraction conflict check
    isolib::RecordPtr _get_record(const QString& path);
    ConflictCheckResult check_conflicts(const QStringList& source_paths, const QString& target_dir);
    QStringList _check_directory_conflicts(const QString& iso_path, const QString& target_path);

    void set_iso_info(const QVariantMap& info_dict);
    void set_iso_info(const IsoInfoRecord& info);
    IsoInfoRecord& get_iso_info();
    void update_iso_formats();

    // `text` as UTF-8, cut on a character boundary to at most `length`
    // bytes, then filled up with spaces to exactly `length` bytes.
    static std::string _pad_identifier(const QString& text, int length);

    // The tree that listing, look-ups and extraction use for the opened
    // image: chosen once when it is opened (in the order of
    // handler_support::trees_from_flags; the first that reads whole).
    isolib::Tree active_tree() const;
    // Lists, looks up and extracts the opened image in another of its trees
    // (a debugging aid of the bench driver). Throws when the image lacks it.
    void use_tree(isolib::Tree tree);

    std::unique_ptr<isolib::ImageLibrary> iso;
    int iso_level;
    NamingHandler naming_handler;
    bool has_iso9660 = true;
    bool has_joliet = false;
    bool has_rr = false;
    bool has_udf = false;
    QList<ISOType> iso_formats;
    IsoInfoRecord iso_info;

private:
    // The folder of the last file extract_file wrote, kept open: callers ask
    // for one file at a time, mostly into the same folder.
    safe_files::CachedFolder last_target_folder_;

    std::optional<isolib::Tree> opened_tree_;
    QList<ImageNote> listing_notes_;
    // The last open, until it is handed out again (once) or the handler
    // holds another image.
    struct KeptOpen {
        QString path;
        FileStamp file;
        std::uint64_t space_size = 0;  // of the image held open, with its volume identifier
        std::string volume_identifier;
        isolib::Tree tree = isolib::Tree::iso;
        OpenIsoResult result;
    };
    std::optional<KeptOpen> kept_open_;
    // The folder that _ensure_rr_parent_exists last found or made whole in
    // the new image.
    QString rr_parent_in_place_;
    QList<RenamedEntry> renamed_in_new_image_;

    // The format flags, the volume information and a fresh naming state, from
    // the image just opened.
    void adopt_opened_image();
    // The kept open, when open_iso(file_path) may hand it out again: the
    // image held open is still the file at file_path, as it was (`file`).
    std::optional<KeptOpen> take_kept_open(const QString& file_path, const std::optional<FileStamp>& file);

    // The names of one new folder or file in every enabled tree; with Rock
    // Ridge, missing parent folders are made first.
    isolib::AddOptions names_of_new_entry(const QString& iso_path, bool is_dir);
};
