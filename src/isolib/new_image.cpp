/*
 * Builds the name trees of a new image in memory and answers queries about them. The public add
 * functions turn a local file or the data of an opened image into a SourceFile, and add() finds
 * and checks a place in each requested tree before it links nodes that share that source. Queries
 * walk a path with find() and make their records on demand from the nodes. Nodes, sources and
 * indexes refer to one another by plain pointers, so elements of nodes_ and sources_ must keep
 * their addresses.
 */
#include "new_image.h"

#include "ecma119.h"
#include "file_copy.h"
#include "file_data.h"
#include "image_limits.h"
#include "isolib/regular_file.h"
#include "path_names.h"
#include "record.h"
#include "sys_error.h"
#include "text.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace isolib {

namespace {

[[noreturn]] void invalid(const std::string& text) { throw ImageLibraryInvalidInput(text); }

constexpr std::size_t kFirstChildren = 8;

// Gives exactly `width` bytes, cutting longer text and filling up shorter text with spaces:
// "LINUX" at width 32 gets 27 spaces.
std::string padded(std::string_view text, std::size_t width)
{
    std::string s(text.substr(0, width));
    s.resize(width, ' ');
    return s;
}

bool is_d_character(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// The identifier an ISO 9660 name is recorded under, or an error when the
// interchange level does not allow it.
std::string iso_identifier(std::string_view name, bool is_dir, int level, bool rock_ridge)
{
    const auto refuse = [&] {
        invalid("The ISO 9660 name " + std::string(name) + " is not valid at interchange level " + std::to_string(level));
    };
    // Level 4 takes the name as it stands: neither the character set nor the dots are checked, and
    // a file gets no version added.
    if (level >= 4) {
        const std::size_t max = rock_ridge ? limits::kMaxIso1999IdentifierWithRockRidge : limits::kMaxIso1999Identifier;
        if (name.size() > max) refuse();
        for (const char c : name)
            if (static_cast<unsigned char>(c) < 0x20) refuse();
        return std::string(name);
    }
    std::string_view base = name;
    std::string_view version;
    if (const auto semicolon = name.find(';'); semicolon != std::string_view::npos) {
        if (is_dir) refuse();
        base = name.substr(0, semicolon);
        version = name.substr(semicolon + 1);
        // At most five digits are let through, so v stays at or below 99999 and cannot overflow
        // before the range check. Leading zeros pass and are kept in the identifier.
        if (version.empty() || version.size() > 5) refuse();
        long v = 0;
        for (const char c : version) {
            if (c < '0' || c > '9') refuse();
            v = 10 * v + (c - '0');
        }
        if (v < 1 || v > 32767) refuse();
    }
    const auto dot = base.find('.');
    if (is_dir && dot != std::string_view::npos) refuse();
    if (dot != std::string_view::npos && base.find('.', dot + 1) != std::string_view::npos) refuse();
    // Without a dot, `dot` is npos and the stem is the whole base. One side of the dot may be
    // empty, as in ".TXT", but not both.
    const std::string_view stem = base.substr(0, dot);
    const std::string_view ext = dot == std::string_view::npos ? std::string_view() : base.substr(dot + 1);
    if (stem.empty() && ext.empty()) refuse();
    for (const std::string_view part : {stem, ext})
        for (const char c : part)
            if (!is_d_character(c)) refuse();
    // Level 1 limits the two parts separately. Levels 2 and 3 limit their sum, the dot not
    // counted: a 26-character stem with a 4-character extension just fits for a file.
    if (level == 1) {
        if (stem.size() > 8 || ext.size() > 3) refuse();
    } else if (stem.size() + ext.size() > (is_dir ? 31U : 30U)) {
        refuse();
    }
    if (is_dir) return std::string(base);
    // "README" becomes "README;1" and "README;3" stays as it is. Adding both "README" and
    // "README;1" to one folder therefore gives the same identifier twice, which add() refuses.
    const std::string_view shown_version = version.empty() ? std::string_view("1") : version;
    std::string identifier;
    identifier.reserve(base.size() + 1 + shown_version.size());
    identifier.append(base).append(1, ';').append(shown_version);
    return identifier;
}

// The identifier a Joliet name is recorded under; a file's reads back as its
// very name (see path_names::joliet_file_identifier). The name counts its
// characters, the identifier its bytes.
std::string joliet_identifier(std::string_view name, bool is_dir)
{
    const auto cps = text::decode_utf8(name);
    if (!cps) invalid("Joliet names must be valid UTF-8");
    std::string utf16 = text::encode_utf16be(*cps);
    if (!is_dir) {
        // The version is ASCII: one unit a character.
        for (const char c : path_names::joliet_file_identifier(name).substr(name.size())) utf16.append({'\0', c});
    }
    // The limits are separate because a character outside the 16-bit range counts once in the
    // first but takes four bytes in the second, which also includes the version.
    if (cps->size() > limits::kMaxJolietCharacters || utf16.size() > limits::kMaxJolietIdentifierBytes)
        invalid("Joliet names can be a maximum of 64 characters");
    return utf16;
}

// The name a Joliet node stands under in paths: a file's without its version.
std::string joliet_name(const Node& n)
{
    std::string name = text::utf16be_to_utf8(n.identifier);
    if (!n.is_dir) name.resize(path_names::joliet_file_name(name).size());
    return name;
}

// The caller picks the kind because one folder node can be shown under its own name, as "dot" in
// its own listing, or as "dotdot" in a child's. Only the entries under their own name carry a path
// name or a Rock Ridge name. Folders have no source, so their length is 0.
std::shared_ptr<BuiltRecord> make_record(const Node& n, Tree tree, BuiltRecord::Kind kind)
{
    auto r = std::make_shared<BuiltRecord>();
    r->kind = kind;
    if (kind == BuiltRecord::Kind::dot) r->identifier = std::string(ecma119::kDotIdentifier);
    else if (kind == BuiltRecord::Kind::dotdot) r->identifier = std::string(ecma119::kDotDotIdentifier);
    else r->identifier = n.identifier;
    if (kind == BuiltRecord::Kind::file || kind == BuiltRecord::Kind::directory)
        r->path_name = tree == Tree::joliet ? joliet_name(n)
                       : tree == Tree::rr     ? n.rr_name
                                              : n.identifier;
    r->length = n.source ? n.source->size : 0;
    if (tree == Tree::iso && !n.rr_name.empty() && kind != BuiltRecord::Kind::dot && kind != BuiltRecord::Kind::dotdot)
        r->rr.emplace(n.rr_name, false, std::string());
    r->udf_ident = tree == Tree::udf;
    return r;
}

}  // namespace

// A root has no parent and enters no index: find() starts from it directly, and get_record()
// recognises it by the null parent. folder_counts_ already starts at 1 for it.
Node& NewImage::make_root()
{
    Node& root = nodes_.emplace_back();
    root.is_dir = true;
    root.time = now_;
    return root;
}

NewImage::NewImage(const NewOptions& options, std::int64_t now) : options_(options), now_(now)
{
    if (options.interchange_level < 1 || options.interchange_level > 4)
        invalid("Interchange level must be between 1 and 4");
    if (options.joliet && (*options.joliet < 1 || *options.joliet > 3)) invalid("Joliet level must be 1, 2 or 3");
    if (options.rock_ridge && *options.rock_ridge != "1.09" && *options.rock_ridge != "1.10")
        invalid("Rock Ridge version " + *options.rock_ridge + " is not supported");
    if (options.udf && *options.udf != "2.60") invalid("UDF version " + *options.udf + " is not supported");

    // The ISO 9660 root is made whatever the options say. The other two pointers stay null unless
    // their format is asked for, and has_joliet() and has_udf() test just that.
    iso_root_ = &make_root();
    if (options.joliet) joliet_root_ = &make_root();
    if (options.udf) udf_root_ = &make_root();

    pvd_.system_identifier = padded("LINUX", 32);
    pvd_.volume_identifier = padded("", 32);
    pvd_.volume_set_identifier = padded("", 128);
    pvd_.publisher_identifier.text = padded("", 128);
    pvd_.preparer_identifier.text = padded("", 128);
    pvd_.application_identifier.text = padded("VARDEX", 128);
    pvd_.space_size = 0;
    pvd_.log_block_size = std::uint16_t(limits::kSector);
}

// ------------------------------------------------------------ adding --
struct NewImage::Placement {
    Node* parent = nullptr;
    // A view into the caller's path string, so a Placement must not outlive the AddOptions it was
    // made from.
    std::string_view name;  // as the path gives it
    std::string identifier;
    std::string rr_name;
};

// Walks the path one component at a time from the tree's root; a path without components gives the
// root itself. A missing entry gives null, but asking for a tree the image does not have throws.
const Node* NewImage::find(Tree tree, std::string_view path) const
{
    const Node* node = tree == Tree::joliet ? joliet_root_ : tree == Tree::udf ? udf_root_ : iso_root_;
    if (!node) {
        if (tree == Tree::joliet) invalid("Cannot fetch a joliet_path from a non-Joliet ISO");
        if (tree == Tree::udf) invalid("Cannot fetch a udf_path from a non-UDF ISO");
    }
    if (tree == Tree::rr && !has_rock_ridge()) invalid("Cannot fetch a rr_path from a non-Rock Ridge ISO");
    std::string joliet_key;
    for (text::PathComponents parts(path); const auto part = parts.next();) {
        std::string_view key = *part;
        if (tree == Tree::joliet) {
            const auto cps = text::decode_utf8(*part);
            if (!cps) return nullptr;
            // Joliet identifiers are stored as UTF-16BE, so the component is converted before it
            // is compared: "A" becomes the bytes 00 41. `key` views joliet_key and is no longer
            // valid once that string is assigned again below.
            joliet_key = text::encode_utf16be(*cps);
            key = joliet_key;
        }
        // A path that goes on below a file finds nothing.
        if (!node->is_dir) return nullptr;
        // The ISO, Joliet and UDF trees share by_identifier_ without clashing, since each has its
        // own nodes and the parent is part of the key. ISO names must match as recorded: a file
        // added below level 4 as "README.TXT" is found as "README.TXT;1".
        const Node* found = (tree == Tree::rr ? by_rr_name_ : by_identifier_).find(node, key);
        if (!found && tree == Tree::joliet) {
            // A file whose name is recorded with a version.
            const std::string identifier = path_names::joliet_file_identifier(*part);
            // Equal sizes mean no version was added, so the first lookup has already tried this
            // very name.
            if (identifier.size() != part->size()) {
                joliet_key = text::encode_utf16be(*text::decode_utf8(identifier));
                found = by_identifier_.find(node, joliet_key);
                // Folders carry no added version, so a folder really named "a;1" must not answer
                // for "a".
                if (found && found->is_dir) found = nullptr;
            }
        }
        node = found;
        if (!node) return nullptr;
    }
    return node;
}

// Looks up a parent folder, trying the last one used in that tree first. The path is compared as
// text, so another spelling of the same folder only costs a full search.
const Node* NewImage::find_parent(Tree tree, std::string_view parent_path)
{
    LastParent& last = last_parent_[tree_index(tree)];
    if (last.node && last.path == parent_path) return last.node;
    const Node* found = find(tree, parent_path);
    // A failed lookup is not remembered, because the folder may be added later.
    if (found) {
        last.path.assign(parent_path);
        last.node = found;
    }
    return found;
}

void NewImage::add_directory(const AddOptions& names) { add(names, std::nullopt); }

void NewImage::add_file(const std::string& filename, const AddOptions& names)
{
    struct stat st {};
    if (::stat(filename.c_str(), &st) != 0) {
        // Saved at once, as building the message may change errno.
        const int err = errno;
        throw system_failure<ImageLibraryInvalidInput>(Access::reading, "Cannot read " + filename, err);
    }
    if (!S_ISREG(st.st_mode)) invalid(filename + " is not a regular file");
    // The size and time recorded are those of this moment; the data itself is read only later.
    add_file(filename, std::uint64_t(st.st_size), st.st_mtim.tv_sec, names);
}

void NewImage::add_file(const std::string& filename, std::uint64_t size, std::int64_t mtime, const AddOptions& names)
{
    SourceFile source;
    source.path = filename;
    source.size = size;
    source.mtime = mtime;
    add_source(std::move(source), names);
}

void NewImage::add_file_data(FileDataPtr data, std::optional<std::int64_t> mtime, const AddOptions& names)
{
    // The cast gives null both for a null pointer and for file data of another kind, so one test
    // refuses both.
    auto image_data = std::dynamic_pointer_cast<const ImageFileData>(data);
    if (!image_data) invalid("The file data does not come from an image this library opened");
    SourceFile source;
    // Read before image_data is moved into the source, which leaves the pointer empty.
    source.size = image_data->size();
    source.mtime = mtime.value_or(now_);
    source.image_data = std::move(image_data);
    add_source(std::move(source), names);
}

void NewImage::add_source(SourceFile source, const AddOptions& names)
{
    // 4294967295 bytes, the most a 32-bit length can hold, still pass at levels 1 and 2; one byte
    // more needs level 3.
    if (source.size > 0xFFFFFFFFULL && options_.interchange_level < 3)
        invalid("File sizes for interchange level < 3 must be less than 4GiB");
    add(names, std::move(source));
}

void NewImage::add(const AddOptions& names, std::optional<SourceFile> file)
{
    // The absence of a file is what makes the entry a folder, here and in the lambdas below.
    const bool is_dir = !file;
    if (names.iso_path.empty() && !names.joliet_path && !names.udf_path)
        invalid("At least one of 'iso_path', 'joliet_path', or 'udf_path' must be provided");
    if (names.joliet_path && !has_joliet()) invalid("A Joliet path can only be specified for a Joliet ISO");
    if (names.rr_name && !has_rock_ridge()) invalid("A Rock Ridge name can only be specified for a Rock Ridge ISO");
    if (names.udf_path && !has_udf()) invalid("A UDF path can only be specified for a UDF ISO");

    // Every check first; nothing is linked until all trees accept the entry.
    const auto place = [&](Tree tree, const std::string& path) {
        // The entry's own name, and its folder as the path gives it.
        std::string_view name;
        std::size_t depth = 0;
        for (text::PathComponents parts(path); const auto part = parts.next(); ++depth) name = *part;
        if (depth == 0) invalid("Cannot add the root folder " + path);
        if (depth > std::size_t(kMaxFolderDepth))
            invalid("Folders can nest at most " + std::to_string(kMaxFolderDepth) + " levels deep: " + path);
        // The name is a view into `path`, so the distance between their starts is the length of
        // the folder part: in "/a/b/c" the name starts at 5 and the folder is "/a/b/".
        const std::string_view folder = std::string_view(path).substr(0, std::size_t(name.data() - path.data()));
        Placement p;
        p.name = name;
        if (tree == Tree::joliet) p.identifier = joliet_identifier(name, is_dir);
        else if (tree == Tree::udf) {
            if (!text::decode_utf8(name)) invalid("UDF names must be valid UTF-8");
            p.identifier = name;
        } else {
            p.identifier = iso_identifier(name, is_dir, options_.interchange_level, has_rock_ridge());
            // The added 1 counts the root as a level, so "/A/B" makes a folder at level 3. Files
            // are not checked here, as they add no folder level.
            if (is_dir && options_.interchange_level < 4 && int(depth) + 1 > limits::kMaxDepthBelowLevel4)
                invalid("Folders can nest at most 8 levels deep below interchange level 4");
        }
        // The folder as messages show it: "/a/b/".
        const auto folder_text = [folder] {
            std::string shown = "/";
            for (text::PathComponents parts(folder); const auto part = parts.next();) shown.append(*part).push_back('/');
            return shown;
        };
        const Node* parent = find_parent(tree, folder);
        if (!parent) invalid("Could not find path " + folder_text());
        if (!parent->is_dir) invalid(folder_text() + " is not a directory");
        // Compares recorded identifiers, version included, so below level 4 an ISO folder "A" and
        // a file "A", recorded as "A;1", do not clash here.
        if (by_identifier_.find(parent, p.identifier)) invalid("Failed adding duplicate name to parent");
        p.parent = const_cast<Node*>(parent);
        return p;
    };

    std::optional<Placement> iso, joliet, udf;
    if (!names.iso_path.empty()) {
        iso = place(Tree::iso, names.iso_path);
        if (has_rock_ridge()) {
            // Without a name of its own, the ISO 9660 name without its version.
            const std::string_view rr = names.rr_name ? std::string_view(*names.rr_name) : iso->name.substr(0, iso->name.find(';'));
            // "." and ".." stand for the folder itself and its parent, while a slash or a null
            // byte cannot be part of a POSIX file name.
            if (rr.empty() || rr == "." || rr == ".." || rr.find('/') != std::string_view::npos ||
                rr.find('\0') != std::string_view::npos)
                invalid("The Rock Ridge name " + std::string(rr) + " is not valid");
            if (rr.size() > limits::kMaxRockRidgeNameToWrite) invalid("Rock Ridge names can be a maximum of 1023 bytes");
            // Needed besides the identifier check: "A;1" and "A;2" are different identifiers, but
            // both get the Rock Ridge name "A" unless another is given.
            if (by_rr_name_.find(iso->parent, rr)) invalid("Failed adding duplicate name to parent");
            iso->rr_name.assign(rr);
        }
    }
    if (names.joliet_path) joliet = place(Tree::joliet, *names.joliet_path);
    if (names.udf_path) udf = place(Tree::udf, *names.udf_path);

    const std::int64_t time = file ? file->mtime : now_;
    // From here on the trees change, so no check may come after this. The nodes of all the trees
    // point to this one source; a folder's nodes have none.
    SourceFile* const source = file ? &sources_.emplace_back(std::move(*file)) : nullptr;
    const auto link = [&](Tree tree, Placement& p) {
        if (is_dir) ++folder_counts_[tree_index(tree)];
        Node& node = nodes_.emplace_back();
        node.identifier = std::move(p.identifier);
        node.rr_name = std::move(p.rr_name);
        node.is_dir = is_dir;
        node.source = source;
        node.time = time;
        node.parent = p.parent;
        // The index takes its key from the node, so the parent and both names have to be set
        // before this call.
        by_identifier_.insert(node);
        if (!node.rr_name.empty()) by_rr_name_.insert(node);
        // Most folders hold a few entries: room for them at once.
        if (p.parent->children.empty()) p.parent->children.reserve(kFirstChildren);
        p.parent->children.push_back(&node);
    };
    if (iso) link(Tree::iso, *iso);
    if (joliet) link(Tree::joliet, *joliet);
    if (udf) link(Tree::udf, *udf);
}

// ----------------------------------------------------------- queries --
std::vector<RecordPtr> NewImage::list_children(const TreePath& folder) const
{
    const Node* dir = find(folder.tree, folder.path);
    if (!dir) invalid("Could not find path " + folder.path);
    if (!dir->is_dir) invalid("Path " + folder.path + " is not a directory");
    // Rock Ridge names belong to the nodes of the ISO tree, so its records are made as ISO ones,
    // which carry the Rock Ridge name beside the identifier.
    const Tree tree = folder.tree == Tree::rr ? Tree::iso : folder.tree;
    std::vector<RecordPtr> out;
    // UDF listings have no entry for the folder itself: a folder with 3 files gives 4 records
    // there and 5 in the other trees.
    if (tree != Tree::udf) out.push_back(make_record(*dir, tree, BuiltRecord::Kind::dot));
    // The root stands in as its own parent.
    out.push_back(make_record(dir->parent ? *dir->parent : *dir, tree, BuiltRecord::Kind::dotdot));
    for (const auto& child : dir->children)
        out.push_back(make_record(*child, tree, child->is_dir ? BuiltRecord::Kind::directory : BuiltRecord::Kind::file));
    return out;
}

RecordPtr NewImage::get_record(const TreePath& path) const
{
    const Node* node = find(path.tree, path.path);
    if (!node) invalid("Could not find path " + path.path);
    const Tree tree = path.tree == Tree::rr ? Tree::iso : path.tree;
    // A root has no name to show, so its record is the "dot" one.
    if (!node->parent) return make_record(*node, tree, BuiltRecord::Kind::dot);
    return make_record(*node, tree, node->is_dir ? BuiltRecord::Kind::directory : BuiltRecord::Kind::file);
}

void NewImage::check_file(const TreePath& path) const
{
    const Node* node = find(path.tree, path.path);
    if (!node) invalid("Could not find path " + path.path);
    if (node->is_dir) invalid("Cannot write out a directory");
}

void NewImage::copy_file(const TreePath& path, int out_fd, const TransferControl& control) const
{
    // Throws for a missing path or a folder, so the node found next is a file's and its source is
    // not null.
    check_file(path);
    const Node* node = find(path.tree, path.path);
    const SourceFile& source = *node->source;
    if (source.image_data) return source.image_data->copy_to(out_fd, control);
    // The path is opened afresh, so a file that was removed or replaced since it was added is
    // noticed here, not in add_file().
    const RegularFile file = open_regular_file(source.path);
    if (file.error != 0)
        throw system_failure<ImageLibraryInvalidInput>(Access::reading, "Cannot read " + source.path, file.error);
    if (file.not_regular) invalid(source.path + " is not a regular file");
    const int fd = file.fd;
    const FdCloser closer{fd};
    CopyPacer pacer;
    pacer.cancel = control.cancel;
    std::uint64_t done = 0;
    if (control.progress)
        pacer.advanced = [&](std::uint64_t n) {
            // The pacer reports the bytes of each step, while the caller gets the running total:
            // two steps of 4096 are passed on as 4096, then 8192.
            done += n;
            control.progress(done, source.size);
        };
    // Copies by the size recorded when the file was added, the same figure given to the progress
    // callback as the total.
    copy_range(fd, 0, source.size, out_fd, std::nullopt, pacer);
}

}  // namespace isolib
