// The public face of the image library: one library object per image, its
// directory records and its errors. The editor loads the shared library at
// start and makes library objects through the C entry point at the bottom;
// tests may link the library directly. Nothing here depends on Qt.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "isolib/failure_kind.h"

#if defined(_WIN32)
#define ISOLIB_API __declspec(dllexport)
#else
#define ISOLIB_API __attribute__((visibility("default")))
#endif

namespace isolib {

// ---------------------------------------------------------------- errors --
// Every failure of the library is one of these; what() is ready to show.
class ISOLIB_API ImageLibraryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;

    // A failed call into the file system carries what stands behind it;
    // every other failure is of the kind `other`.
    ImageLibraryError(const std::string& what, FailureKind kind) : std::runtime_error(what), kind_(kind) {}
    FailureKind kind() const { return kind_; }

private:
    FailureKind kind_ = FailureKind::other;
};

// The caller asked for something the image or the arguments cannot give
// (a path that is not there, a directory where a file is needed, a corrupt
// or hostile image, a source file that changed under us, ...).
class ISOLIB_API ImageLibraryInvalidInput : public ImageLibraryError {
public:
    using ImageLibraryError::ImageLibraryError;
};

// The library itself could not go on (an I/O error, an impossible state).
class ISOLIB_API ImageLibraryInternalError : public ImageLibraryError {
public:
    using ImageLibraryError::ImageLibraryError;
};

// A long transfer stopped because its cancel flag was set.
class ISOLIB_API OperationCancelled : public ImageLibraryError {
public:
    OperationCancelled() : ImageLibraryError("Operation cancelled") {}
};

// ----------------------------------------------------------------- trees --
// The four name trees an image can carry. A path in a tree is absolute,
// "/"-separated, "/" being the root, spelled in that tree's names.
enum class Tree { iso, joliet, rr, udf };

struct TreePath {
    Tree tree = Tree::iso;
    std::string path;
};

inline TreePath iso_path(std::string p) { return {Tree::iso, std::move(p)}; }
inline TreePath joliet_path(std::string p) { return {Tree::joliet, std::move(p)}; }
inline TreePath rr_path(std::string p) { return {Tree::rr, std::move(p)}; }
inline TreePath udf_path(std::string p) { return {Tree::udf, std::move(p)}; }

// --------------------------------------------------------------- records --
// The Rock Ridge entry of a record.
class RockRidgeEntry {
public:
    virtual ~RockRidgeEntry() = default;
    virtual std::string name() const = 0;  // the NM name, UTF-8 bytes
    virtual bool is_symlink() const = 0;
    virtual std::string symlink_target() const = 0;  // SL, joined; empty when not a link
};

// The file identifier of a UDF record: names which encoding file_identifier()
// is in: "utf-8", "latin-1" (8-bit OSTA compressed) or "utf-16_be".
class UdfFileIdent {
public:
    virtual ~UdfFileIdent() = default;
    virtual std::string encoding() const = 0;
};

// One entry of a directory in one of the trees. Records handed out stay valid
// for as long as the caller keeps them, also after close().
class DirectoryRecord {
public:
    virtual ~DirectoryRecord() = default;
    virtual bool is_dot() const = 0;
    virtual bool is_dotdot() const = 0;
    virtual bool is_dir() const = 0;
    virtual bool is_symlink() const = 0;
    // A FIFO, a device or a socket: an entry without data.
    virtual bool is_special() const = 0;
    // The name the entry stands under in the paths of the tree it was listed
    // or looked up in: valid UTF-8, never empty, "." or "..", free of "/",
    // "\" and NUL, and unique in its folder, so that the path built from it
    // finds this entry again. It is the recorded name read in the tree's
    // encoding (bytes not valid there read as Latin-1 characters, unpaired
    // UTF-16 surrogates as U+FFFD), without an ISO 9660 version (";1").
    // In the Rock Ridge tree, an entry whose NM name is not valid UTF-8, or
    // that has none, stands under the UDF name, else the Joliet name, of the
    // same entry (the same data, or a folder of the same files) where one is
    // recorded.
    // Where that cannot stand (a separator or NUL in it, a dot name, the
    // name of a sibling), a substitute does and renamed() is true. Empty for
    // the root and for "." and "..".
    virtual std::string name() const = 0;
    virtual bool renamed() const = 0;
    // For a substitute: the recorded name read as name() describes, before
    // it was replaced (it may hold what a path cannot). Else name().
    virtual std::string recorded_name() const { return name(); }
    // Raw identifier bytes as recorded: the ISO 9660 identifier (version
    // suffix included), UTF-16 big-endian in the Joliet tree, the UDF name in
    // the encoding that file_ident() names.
    virtual std::string file_identifier() const = 0;
    virtual const RockRidgeEntry* rock_ridge() const = 0;  // null when none
    virtual const UdfFileIdent* file_ident() const = 0;    // null unless UDF
    // Length of the whole logical file in bytes (every section of a
    // multi-extent file, the information length of a UDF file entry); for
    // data stored compressed, the length of its content where it is known.
    virtual std::uint64_t data_length() const = 0;
    // When the entry was last modified, in seconds since the epoch: the Rock
    // Ridge time where there is one, else the date of the record; in the UDF
    // tree the file entry's modification time. nullopt when none is recorded.
    virtual std::optional<std::int64_t> modification_time() const = 0;
    // Why the file's data cannot be read, where that is known before it is
    // read (it is stored compressed in a form this library does not read):
    // reading it is refused for this reason. Empty for every other entry.
    virtual std::string unreadable_reason() const { return {}; }
    // How the file's data is read where this record alone does not tell it
    // (its own marks of compression cannot be read, so its data's header
    // decides; its recorded size runs past the end of the image, so another
    // tree's record of the same data gives the size): a text for the user.
    // Empty for every other entry.
    virtual std::string read_note() const { return {}; }
    // Where the file's data begins, in bytes from the image's start: the
    // first section of an ISO 9660, Joliet or Rock Ridge record, the first
    // recorded run of a UDF file entry. Entries of several trees (or several
    // names in one tree) that record the same data tell the same place.
    // nullopt for folders, links, special files, files without data, data a
    // UDF entry holds in itself, a record whose data lies past the end of the
    // image, and the records of a new image.
    virtual std::optional<std::uint64_t> data_offset() const { return std::nullopt; }
};

using RecordPtr = std::shared_ptr<const DirectoryRecord>;

// ------------------------------------------------- volume descriptor ------
struct Identifier {
    std::string text;  // the recorded bytes
};

// The primary volume descriptor. After open() its fields hold what the image
// records (identifiers as recorded, padding included). After new_image() the
// caller may assign volume_identifier (32 bytes) and publisher_identifier.text
// (128 bytes); write() records them.
struct PrimaryVolumeDescriptor {
    std::string system_identifier;      // 32 bytes
    std::string volume_identifier;      // 32 bytes
    std::string volume_set_identifier;  // 128 bytes
    Identifier publisher_identifier;    // 128 bytes
    Identifier preparer_identifier;     // 128 bytes
    Identifier application_identifier;  // 128 bytes
    std::uint32_t space_size = 0;       // in logical blocks
    std::uint16_t log_block_size = 2048;
    std::uint16_t logical_block_size() const { return log_block_size; }
};

// A damage of an opened image's own structures found at open that costs a
// tree, or leaves unknown what a tree holds: a root record that does not
// lead to a root folder, a UDF tree that cannot be read at all.
struct ImageDamage {
    Tree tree = Tree::iso;  // the tree damaged (iso: the ISO 9660 and Rock Ridge names)
    std::string what;       // "its root record does not name a folder"
    // The tree is read all the same: its root folder was found through the
    // path table.
    bool recovered = false;
};

// --------------------------------------------------------------- options --
// new_image(): the keywords of a new image; an empty optional leaves that
// tree out.
struct NewOptions {
    int interchange_level = 1;              // 1..4; 4 writes ISO 9660:1999 too
    std::optional<std::string> rock_ridge;  // "1.09"
    std::optional<int> joliet;              // 3
    std::optional<std::string> udf;         // "2.60"
};

// add_directory() / add_file(): the names of one entry in each tree. A tree
// that is enabled for the image but gets no name here leaves the entry out
// of that tree.
struct AddOptions {
    std::string iso_path;                    // always
    std::optional<std::string> joliet_path;  // only while Joliet is enabled
    std::optional<std::string> rr_name;      // only while Rock Ridge is enabled
    std::optional<std::string> udf_path;     // only while UDF is enabled
};

// Progress and cancellation of a long transfer (write, file extraction).
// The flag is polled between chunks; when it is set the call throws
// OperationCancelled. progress(done, total) is called on the caller's thread.
struct TransferControl {
    const std::atomic<bool>* cancel = nullptr;
    std::function<void(std::uint64_t done, std::uint64_t total)> progress{};
    // write(): told the name of the temporary file beside the output before
    // the file is made (exists true) and once it is gone or has become the
    // output (exists false), so that a program that is interrupted can
    // remove it. Called on the caller's thread.
    std::function<void(const std::string& path, bool exists)> temporary_file{};
    // FileData::copy_to(): how the output is named in a failure of its own
    // ("Cannot write <destination>: No space left on device").
    std::string destination{};
};

// How deep folders nest: the path of an entry the library writes has at most
// this many names, and readers of an image follow its folders this far.
inline constexpr int kMaxFolderDepth = 512;

// The data of one file of an opened image, where the image records it. It
// keeps the image file open, so it outlives close(), and copying it changes
// nothing in the library object: any thread may copy it, several at once.
class FileData {
public:
    virtual ~FileData() = default;
    virtual std::uint64_t size() const = 0;
    // Appends the whole data to out_fd at its offset, as get_file_from_iso_fd
    // does: runs the image never recorded are left as holes.
    virtual void copy_to(int out_fd, const TransferControl& control = {}) const = 0;
    // The modification time of the file's record (seconds since the epoch),
    // where it records one.
    virtual std::optional<std::int64_t> modification_time() const = 0;
};

using FileDataPtr = std::shared_ptr<const FileData>;

// Largest section a multi-extent file is stored in: 4 GiB less one 2 KiB
// block, so that every section ends on a block boundary.
inline constexpr std::uint64_t kDefaultSectionSize = 4294965248ULL;

// ---------------------------------------------------------- the library --
class ImageLibrary {
public:
    virtual ~ImageLibrary() = default;

    // Reading.
    virtual void open(const std::string& path) = 0;
    // False for a UDF volume without a primary volume descriptor: it has no
    // ISO 9660 (nor Joliet or Rock Ridge) names, and its pvd() holds the UDF
    // logical volume identifier as its volume identifier.
    virtual bool has_iso9660() const = 0;
    virtual bool has_joliet() const = 0;
    virtual bool has_rock_ridge() const = 0;
    virtual bool has_udf() const = 0;
    // True for an opened image that holds an El Torito boot record (it boots
    // from a CD or as a disk). A new image is never written with one.
    virtual bool has_el_torito() const { return false; }
    // The damages found when the image was opened, in the order of the trees
    // (iso, joliet, udf); none for an intact image. Where the ISO 9660 root
    // cannot be found, has_rock_ridge() is false, as the image cannot tell.
    virtual std::vector<ImageDamage> damages() const { return {}; }
    // Children of a folder in the library's order, "." and ".." included
    // (UDF: the parent entry is reported as is_dotdot()). Paths are spelled
    // in the names that DirectoryRecord::name() gives.
    virtual std::vector<RecordPtr> list_children(const TreePath& folder) = 0;
    // The record of a path; throws ImageLibraryInvalidInput when the path is
    // not in that tree.
    virtual RecordPtr get_record(const TreePath& path) = 0;
    // Writes the file's whole data (all sections) to local_path, created or
    // truncated; the local file is opened without following a symlink there.
    virtual void get_file_from_iso(const TreePath& path, const std::string& local_path,
                                   const TransferControl& control = {}) = 0;
    // The same into an open, writable descriptor (appended at its offset).
    virtual void get_file_from_iso_fd(const TreePath& path, int out_fd,
                                      const TransferControl& control = {}) = 0;
    // Where the file's data lies, to be copied later or on another thread;
    // refuses what get_file_from_iso refuses.
    virtual FileDataPtr file_data(const TreePath& path) = 0;

    // Both.
    virtual bool initialized() const = 0;  // true from open()/new_image() until close()
    virtual void close() = 0;
    virtual PrimaryVolumeDescriptor& pvd() = 0;  // throws when not initialized

    // Building.
    virtual void new_image(const NewOptions& options) = 0;
    virtual void add_directory(const AddOptions& names) = 0;
    // The local file is read at write(); it must stay as it is until then.
    virtual void add_file(const std::string& filename, const AddOptions& names) = 0;
    // The same for a regular file the caller has looked at already: its size
    // and modification time as the caller read them. write() still checks
    // that the file is a regular file of that size.
    virtual void add_file(const std::string& filename, std::uint64_t size, std::int64_t mtime,
                          const AddOptions& names) = 0;
    // A file whose data is `data`, of an image opened before with this
    // library (that image need not be open any more), modified at `mtime`
    // (seconds since the epoch; nullopt: when the new image was started).
    virtual void add_file_data(FileDataPtr data, std::optional<std::int64_t> mtime, const AddOptions& names) = 0;
    // Writes the whole image to path: into a temporary file beside it, renamed
    // over path only when complete. A file that is replaced leaves its mode
    // (never its set-user-ID and set-group-ID bits), owner and group to the
    // new one (as far as the process may set them); when path is a symbolic
    // link, the file it leads to is replaced. Only a regular file is
    // replaced, and a link anywhere on path only followed where the kernel's
    // guard for shared folders would (isolib/output_target.h). A stop
    // is heeded up to the rename, never after it.
    virtual void write(const std::string& path, const TransferControl& control = {}) = 0;

    // Settings.
    virtual void set_section_size(std::uint64_t bytes) = 0;  // multiple of 2048
    virtual std::uint64_t section_size() const = 0;
};

// The editor's name for the library object it holds.
using Patch_ImageLibrary = ImageLibrary;

}  // namespace isolib

// ---------------------------------------------------------- entry points --
// Looked up by name after the shared library is loaded.
extern "C" {
// A new library object holding no image; the caller owns it (delete it, or
// wrap it in a std::unique_ptr). Never returns null; throws on failure.
ISOLIB_API isolib::ImageLibrary* isolib_create();
// The library's version text, e.g. "1.0.0".
ISOLIB_API const char* isolib_version();
}

namespace isolib {
inline constexpr const char* kCreateSymbol = "isolib_create";
inline constexpr const char* kVersionSymbol = "isolib_version";
}  // namespace isolib
