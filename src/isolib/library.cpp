#include "library.h"

namespace isolib {
namespace {
[[noreturn]] void not_yet() { throw ImageLibraryInternalError("This operation is not available yet"); }
}  // namespace

Library::Library() = default;
Library::~Library() = default;

void Library::open(const std::string&) { not_yet(); }
bool Library::has_joliet() const { return false; }
bool Library::has_rock_ridge() const { return false; }
bool Library::has_udf() const { return false; }
std::vector<RecordPtr> Library::list_children(const TreePath&) { not_yet(); }
RecordPtr Library::get_record(const TreePath&) { not_yet(); }
void Library::get_file_from_iso(const TreePath&, const std::string&, const TransferControl&) { not_yet(); }
void Library::get_file_from_iso_fd(const TreePath&, int, const TransferControl&) { not_yet(); }
bool Library::initialized() const { return initialized_; }
void Library::close() { initialized_ = false; }
PrimaryVolumeDescriptor& Library::pvd()
{
    if (!initialized_) throw ImageLibraryInvalidInput("This object is not initialized; call either open() or new() to create an ISO");
    return pvd_;
}
void Library::new_image(const NewOptions&) { not_yet(); }
void Library::add_directory(const AddOptions&) { not_yet(); }
void Library::add_file(const std::string&, const AddOptions&) { not_yet(); }
void Library::write(const std::string&, const TransferControl&) { not_yet(); }
void Library::set_section_size(std::uint64_t bytes) { section_size_ = bytes; }
std::uint64_t Library::section_size() const { return section_size_; }

}  // namespace isolib

extern "C" {
ISOLIB_API isolib::ImageLibrary* isolib_create() { return new isolib::Library(); }
ISOLIB_API const char* isolib_version() { return ISOLIB_VERSION_TEXT; }
}
