/*
 * Forwards calls to the image the object holds, opened_ for reading or new_ for building, and
 * throws where the call does not suit that state. open() and new_image() need an object without an
 * image, and close() brings it back to that. The has_ queries and damages() answer false or an
 * empty list when there is no image, where the calls that need one throw.
 */
#include "library.h"

#include "file_copy.h"
#include "image_writer.h"
#include "image_limits.h"
#include "new_image.h"
#include "reader.h"
#include "sys_error.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace isolib {

namespace {
// Being noreturn, it can end a method that returns a value or a reference, with no return
// statement after it.
[[noreturn]] void not_initialized()
{
    throw ImageLibraryInvalidInput("This object is not initialized; call either open() or new() to create an ISO");
}
}  // namespace

Library::Library() = default;
Library::~Library() = default;

void Library::open(const std::string& path)
{
    if (initialized()) throw ImageLibraryInvalidInput("This object already has an ISO; either close it or create a new object");
    // If the constructor throws, opened_ stays null, so the object still counts as not initialized
    // and open() can be called again.
    opened_ = std::make_unique<OpenedImage>(path);
}

bool Library::has_iso9660() const
{
    if (opened_) return opened_->has_iso9660();
    // An image being built counts as ISO 9660 whatever its options were, while the other formats
    // are asked of the image itself.
    return new_ != nullptr;
}

bool Library::has_joliet() const
{
    if (opened_) return opened_->has_joliet();
    return new_ && new_->has_joliet();
}

bool Library::has_rock_ridge() const
{
    if (opened_) return opened_->has_rock_ridge();
    return new_ && new_->has_rock_ridge();
}

bool Library::has_udf() const
{
    if (opened_) return opened_->has_udf();
    return new_ && new_->has_udf();
}

bool Library::has_el_torito() const { return opened_ && opened_->has_el_torito(); }

std::vector<ImageDamage> Library::damages() const { return opened_ ? opened_->damages() : std::vector<ImageDamage>{}; }

std::vector<RecordPtr> Library::list_children(const TreePath& folder)
{
    if (opened_) return opened_->list_children(folder);
    if (new_) return new_->list_children(folder);
    not_initialized();
}

RecordPtr Library::get_record(const TreePath& path)
{
    if (opened_) return opened_->get_record(path);
    if (new_) return new_->get_record(path);
    not_initialized();
}

void Library::get_file_from_iso(const TreePath& path, const std::string& local_path, const TransferControl& control)
{
    if (!initialized()) not_initialized();
    // Every refusal comes before the local file is made, so none leaves an empty file behind.
    if (opened_) opened_->check_file(path);
    else new_->check_file(path);
    // O_NOFOLLOW makes this fail when the last name is a symbolic link; links among the folders
    // before it are still followed. An existing file is emptied here.
    const int fd = ::open(local_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        // errno is saved first because building the message may allocate and change it.
        const int err = errno;
        throw system_failure<ImageLibraryInvalidInput>(Access::writing, "Cannot write " + local_path, err);
    }
    try {
        // The descriptor is closed once on either way out. After a failed copy the result of
        // close() is ignored, so that the caller gets the copy's own error.
        get_file_from_iso_fd(path, fd, control);
    } catch (...) {
        ::close(fd);
        throw;
    }
    // Some file systems report a failed write only at close, so the copy counts as done only once
    // this succeeds.
    if (::close(fd) != 0) {
        const int err = errno;
        throw system_failure<ImageLibraryInternalError>(Access::writing, "Cannot write " + local_path, err);
    }
}

// out_fd stays open for the caller to close, as get_file_from_iso() does.
void Library::get_file_from_iso_fd(const TreePath& path, int out_fd, const TransferControl& control)
{
    if (opened_) return opened_->file_data(path)->copy_to(out_fd, control);
    if (new_) return new_->copy_file(path, out_fd, control);
    not_initialized();
}

FileDataPtr Library::file_data(const TreePath& path)
{
    if (opened_) return opened_->file_data(path);
    if (new_) throw ImageLibraryInvalidInput("Only the files of an opened image have their data in it");
    not_initialized();
}

bool Library::initialized() const { return opened_ || new_; }

// section_size_ is left as it was, so a size set earlier also holds for the next image.
void Library::close()
{
    opened_.reset();
    new_.reset();
}

PrimaryVolumeDescriptor& Library::pvd()
{
    if (opened_) return opened_->pvd();
    if (new_) return new_->pvd();
    not_initialized();
}

void Library::new_image(const NewOptions& options)
{
    if (initialized()) throw ImageLibraryInvalidInput("This object already has an ISO; either close it or create a new object");
    new_ = std::make_unique<NewImage>(options, std::int64_t(std::time(nullptr)));
}

// The one gate for the calls that add entries. `operation` completes the message: "add a file to"
// gives "Cannot add a file to an opened image; start a new one".
NewImage& Library::building(const char* operation)
{
    if (!initialized()) not_initialized();
    if (!new_) throw ImageLibraryInvalidInput(std::string("Cannot ") + operation + " an opened image; start a new one");
    return *new_;
}

void Library::add_directory(const AddOptions& names) { building("add a folder to").add_directory(names); }

void Library::add_file(const std::string& filename, const AddOptions& names)
{
    building("add a file to").add_file(filename, names);
}

void Library::add_file(const std::string& filename, std::uint64_t size, std::int64_t mtime, const AddOptions& names)
{
    building("add a file to").add_file(filename, size, mtime, names);
}

void Library::add_file_data(FileDataPtr data, std::optional<std::int64_t> mtime, const AddOptions& names)
{
    building("add a file to").add_file_data(std::move(data), mtime, names);
}

void Library::write(const std::string& path, const TransferControl& control)
{
    if (!initialized()) not_initialized();
    if (!new_) throw ImageLibraryInvalidInput("Only a new image can be written; start one with new()");
    if (path.empty()) throw ImageLibraryInvalidInput("Invalid output file path");
    // A failure to write names the output as the caller gave it.
    naming_failures({}, path, [&] { write_image(*new_, path, section_size_, control); });
}

void Library::set_section_size(std::uint64_t bytes)
{
    // Zero needs its own test because 0 % 2048 is 0. A size of 6144 is three sectors and passes;
    // 6000 leaves a remainder of 1904 and is refused, with the earlier size kept.
    if (bytes == 0 || bytes % limits::kSector != 0 || bytes > kDefaultSectionSize)
        throw ImageLibraryInvalidInput("The section size must be a multiple of 2048 bytes up to 4294965248");
    section_size_ = bytes;
}

std::uint64_t Library::section_size() const { return section_size_; }

}  // namespace isolib

extern "C" {
// The object comes from new and belongs to the caller. C linkage keeps the exported name
// unmangled, so it can be looked up by its plain name.
ISOLIB_API isolib::ImageLibrary* isolib_create() { return new isolib::Library(); }
ISOLIB_API const char* isolib_version() { return ISOLIB_VERSION_TEXT; }
}
