// An image being built: one name tree per enabled format (ISO 9660 with its
// Rock Ridge names, Joliet, UDF) over shared file data. Entries are checked
// completely before anything changes, so a refused add leaves no trace.
#pragma once

#include "isolib/isolib.h"
#include "name_index.h"
#include "stable_vector.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace isolib {

class ImageFileData;

// A file whose data goes into the image once, whatever names it has: a local
// file, read at write(), or the data of a file of an image opened before.
struct SourceFile {
    std::string path;
    std::shared_ptr<const ImageFileData> image_data;  // set for data from an image
    std::uint64_t size = 0;
    std::int64_t mtime = 0;
    std::uint32_t first_sector = 0;  // set by the layout
};

struct Node {
    std::string identifier;  // as recorded in its tree (Joliet: UTF-16BE, UDF: UTF-8)
    std::string rr_name;     // ISO tree of a Rock Ridge image
    bool is_dir = false;
    SourceFile* source = nullptr;  // files
    std::int64_t time = 0;
    Node* parent = nullptr;
    std::vector<Node*> children;  // in adding order; the layout sorts

    // Set by the layout (directories).
    std::uint32_t sector = 0;
    std::uint32_t size = 0;
    std::uint16_t number = 0;  // 1-based place in the path table
};

class NewImage {
public:
    NewImage(const NewOptions& options, std::int64_t now);
    NewImage(const NewImage&) = delete;
    NewImage& operator=(const NewImage&) = delete;

    PrimaryVolumeDescriptor& pvd() { return pvd_; }
    const NewOptions& options() const { return options_; }
    bool has_joliet() const { return joliet_root_ != nullptr; }
    bool has_rock_ridge() const { return options_.rock_ridge.has_value(); }
    bool has_udf() const { return udf_root_ != nullptr; }
    std::int64_t now() const { return now_; }
    // Folders of one tree (Tree::rr: the ISO tree), its root included.
    std::size_t folder_count(Tree tree) const { return folder_counts_[tree_index(tree)]; }

    void add_directory(const AddOptions& names);
    void add_file(const std::string& filename, const AddOptions& names);
    void add_file(const std::string& filename, std::uint64_t size, std::int64_t mtime, const AddOptions& names);
    void add_file_data(FileDataPtr data, std::optional<std::int64_t> mtime, const AddOptions& names);

    std::vector<RecordPtr> list_children(const TreePath& folder) const;
    RecordPtr get_record(const TreePath& path) const;
    void check_file(const TreePath& path) const;
    void copy_file(const TreePath& path, int out_fd, const TransferControl& control) const;

    const Node& iso_root() const { return *iso_root_; }
    const Node* joliet_root() const { return joliet_root_; }
    const Node* udf_root() const { return udf_root_; }
    // Every file's data once, in adding order.
    const StableVector<SourceFile>& sources() const { return sources_; }

    // Layout results are written into the nodes and the sources.
    Node& mutable_iso_root() { return *iso_root_; }
    Node* mutable_joliet_root() { return joliet_root_; }
    StableVector<SourceFile>& mutable_sources() { return sources_; }

private:
    struct Placement;  // where one tree's new node goes, checked but not yet linked
    // The folder of the last entry added in one tree: entries mostly come
    // folder by folder, and nodes are never taken away.
    struct LastParent {
        std::string path;
        const Node* node = nullptr;
    };
    // A file's entry, once its size suits the interchange level.
    void add_source(SourceFile source, const AddOptions& names);
    // A folder's entry without a file, else a file's.
    void add(const AddOptions& names, std::optional<SourceFile> file);
    Node& make_root();
    const Node* find(Tree tree, std::string_view path) const;
    const Node* find_parent(Tree tree, std::string_view parent_path);

    NewOptions options_;
    std::int64_t now_;
    PrimaryVolumeDescriptor pvd_;
    StableVector<Node> nodes_;  // of every tree, roots included
    StableVector<SourceFile> sources_;
    NameIndex by_identifier_{NameIndex::Key::identifier};
    NameIndex by_rr_name_{NameIndex::Key::rr_name};  // the ISO tree of a Rock Ridge image
    Node* iso_root_ = nullptr;
    Node* joliet_root_ = nullptr;
    Node* udf_root_ = nullptr;
    static int tree_index(Tree tree) { return tree == Tree::joliet ? 1 : tree == Tree::udf ? 2 : 0; }
    LastParent last_parent_[3];          // by tree_index()
    std::size_t folder_counts_[3] = {1, 1, 1};  // by tree_index()
};

}  // namespace isolib
