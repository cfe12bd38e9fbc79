// The library object behind the public interface: it holds at most one image,
// either opened for reading or being built.
#pragma once

#include "isolib/isolib.h"

#include <memory>

namespace isolib {

// Declared only, which is enough for the unique_ptr members as long as the constructor and
// destructor are defined where both types are complete.
class OpenedImage;
class NewImage;

class Library final : public ImageLibrary {
public:
    Library();
    ~Library() override;

    void open(const std::string& path) override;
    bool has_iso9660() const override;
    bool has_joliet() const override;
    bool has_rock_ridge() const override;
    bool has_udf() const override;
    bool has_el_torito() const override;
    std::vector<ImageDamage> damages() const override;
    std::vector<RecordPtr> list_children(const TreePath& folder) override;
    RecordPtr get_record(const TreePath& path) override;
    void get_file_from_iso(const TreePath& path, const std::string& local_path,
                           const TransferControl& control) override;
    void get_file_from_iso_fd(const TreePath& path, int out_fd, const TransferControl& control) override;
    FileDataPtr file_data(const TreePath& path) override;

    bool initialized() const override;
    void close() override;
    PrimaryVolumeDescriptor& pvd() override;

    void new_image(const NewOptions& options) override;
    void add_directory(const AddOptions& names) override;
    void add_file(const std::string& filename, const AddOptions& names) override;
    void add_file(const std::string& filename, std::uint64_t size, std::int64_t mtime,
                  const AddOptions& names) override;
    void add_file_data(FileDataPtr data, std::optional<std::int64_t> mtime, const AddOptions& names) override;
    void write(const std::string& path, const TransferControl& control) override;

    void set_section_size(std::uint64_t bytes) override;
    std::uint64_t section_size() const override;

private:
    // The image being built, for a call that changes it; throws when there is no image or an
    // opened one. The reference holds until close().
    NewImage& building(const char* operation);

    // Never both set: open() and new_image() refuse when either is. The methods that serve both
    // kinds test opened_ first, then new_.
    std::unique_ptr<OpenedImage> opened_;
    std::unique_ptr<NewImage> new_;
    // Read at each write(), so a change applies to the writes started after it. It belongs to the
    // object, not to the image, and can be set before there is one.
    std::uint64_t section_size_ = kDefaultSectionSize;
};

}  // namespace isolib
