// An image library object that serves an in-memory tree, so the handler can
// be driven with names no real tool would write ("..", "a/b", NUL, ...).
#pragma once

#include <unistd.h>

#include <QString>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "isolib/isolib.h"

// Serves a tree of FakeNode objects through the image library's interface and logs the calls that
// build a new image. A test fills root with nodes and opens the library. Each lookup then walks
// from root by path and wraps the node it finds in a FakeRecord for folder listings or a
// FakeFileData for content. After new_image() and until close(), get_record() answers from the
// paths added so far instead of from the tree. Nodes are shared between tree and records, while
// failure switches and the read counter are public members for the test to set and check.
class FakeRockRidge final : public isolib::RockRidgeEntry {
public:
    explicit FakeRockRidge(std::string name, bool symlink = false) : name_(std::move(name)), symlink_(symlink) {}
    std::string name() const override { return name_; }
    bool is_symlink() const override { return symlink_; }
    // Each link has the same absolute target, which lies outside any folder a test would extract
    // to.
    std::string symlink_target() const override { return symlink_ ? "/etc/passwd" : ""; }

private:
    std::string name_;
    bool symlink_;
};

// One entry of the fake tree. `name` is the raw identifier in the tree being
// served; children are kept in insertion order.
struct FakeNode {
    std::string name;
    bool dir = false;
    bool symlink = false;
    bool special = false;
    bool renamed = false;
    bool unreadable = false;  // listing it fails, as a damaged folder does
    std::string data;
    std::optional<std::int64_t> mtime;
    std::vector<std::shared_ptr<FakeNode>> children;

    // The returned node is the one held by the tree, so a test can set its flags or add children
    // afterwards. Duplicate names are accepted.
    std::shared_ptr<FakeNode> add_dir(std::string child_name)
    {
        auto node = std::make_shared<FakeNode>();
        node->name = std::move(child_name);
        node->dir = true;
        children.push_back(node);
        return node;
    }
    std::shared_ptr<FakeNode> add_file(std::string child_name, std::string contents)
    {
        auto node = std::make_shared<FakeNode>();
        node->name = std::move(child_name);
        node->data = std::move(contents);
        children.push_back(node);
        return node;
    }
};

// The UTF-16 big-endian form of a UTF-8 name (bytes that are not UTF-8 are
// taken one by one, so a test can still hand over broken names).
inline std::string utf16be(const std::string& utf8)
{
    // Malformed bytes decode to U+FFFD, so the text no longer converts back to the input; the
    // comparison below relies on that.
    const QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    std::string bytes;
    // Each QChar is one UTF-16 unit, high byte first: U+00E9 gives 00 E9, and a character beyond
    // U+FFFF gives its surrogate pair, four bytes.
    for (const QChar c : text) {
        bytes += char(c.unicode() >> 8);
        bytes += char(c.unicode() & 0xFF);
    }
    // The input "\xFF" becomes FF FD and then 01, three bytes in all.
    if (text.toUtf8().toStdString() != utf8) bytes += '\x01';  // odd length: not valid UTF-16
    return bytes;
}

// One record over a shared node, where dots is 0 for a named entry, 1 for "." and 2 for "..".
// Flags changed on the node later show through here, but the Rock Ridge entry keeps the name and
// link flag it copied at construction.
class FakeRecord final : public isolib::DirectoryRecord {
public:
    FakeRecord(std::shared_ptr<FakeNode> node, isolib::Tree tree, int dots)
        : node_(std::move(node)), tree_(tree), dots_(dots)
    {
        // In the other trees the pointer stays null, and rock_ridge() returns null.
        if (tree_ == isolib::Tree::rr) rock_ridge_ = std::make_unique<FakeRockRidge>(node_->name, node_->symlink);
    }
    bool is_dot() const override { return dots_ == 1; }
    bool is_dotdot() const override { return dots_ == 2; }
    bool is_dir() const override { return node_->dir; }
    bool is_symlink() const override { return node_->symlink; }
    bool is_special() const override { return node_->special; }
    // The name as served: a fake library hands out whatever a test gives it.
    std::string name() const override { return dots_ ? std::string() : node_->name; }
    bool renamed() const override { return node_->renamed; }
    std::string file_identifier() const override
    {
        // ISO 9660 identifies "." by a single 00 byte and ".." by a single 01 byte. The count
        // constructor is needed because a "\0" literal would give an empty string.
        if (dots_ == 1) return std::string(1, '\0');
        if (dots_ == 2) return std::string(1, '\1');
        // A fixed identifier unlike the node's name, so code that takes the name from here instead
        // of from Rock Ridge shows up in a test.
        if (tree_ == isolib::Tree::rr) return "RRNAME.;1";
        if (tree_ == isolib::Tree::joliet) return utf16be(node_->name);
        return node_->name;
    }
    const isolib::RockRidgeEntry* rock_ridge() const override { return rock_ridge_.get(); }
    const isolib::UdfFileIdent* file_ident() const override { return nullptr; }
    std::uint64_t data_length() const override { return node_->data.size(); }
    std::optional<std::int64_t> modification_time() const override { return node_->mtime; }

private:
    std::shared_ptr<FakeNode> node_;
    isolib::Tree tree_;
    int dots_;
    std::unique_ptr<FakeRockRidge> rock_ridge_;
};

// The data of a fake file: "FAIL" writes a part, then fails. Every copy
// counts in `reads`.
class FakeFileData final : public isolib::FileData {
public:
    // Copies the content but refers to the library's counter, so the library must outlive this
    // object.
    FakeFileData(std::string data, std::optional<std::int64_t> mtime, std::atomic<int>& reads)
        : data_(std::move(data)), mtime_(mtime), reads_(reads)
    {
    }
    std::uint64_t size() const override { return data_.size(); }
    std::optional<std::int64_t> modification_time() const override { return mtime_; }
    void copy_to(int out_fd, const isolib::TransferControl& control) const override
    {
        // Counted before anything can throw, so cancelled and failed copies count too.
        ++reads_;
        // The cancel pointer may be null. It is looked at once, before the first byte, so a
        // cancelled copy writes nothing.
        if (control.cancel && control.cancel->load()) throw isolib::OperationCancelled();
        if (data_ == "FAIL") {
            // Seven bytes reach the descriptor before the error, although size() reports 4 for
            // "FAIL".
            if (::write(out_fd, "partial", 7) != 7) throw std::runtime_error("write");
            throw isolib::ImageLibraryInternalError("Read error in the image");
        }
        // A short write is treated as a failure and is not continued; empty content skips the
        // write altogether.
        if (!data_.empty() && ::write(out_fd, data_.data(), data_.size()) != ssize_t(data_.size()))
            throw isolib::ImageLibraryInternalError("write failed");
    }

private:
    std::string data_;
    std::optional<std::int64_t> mtime_;
    std::atomic<int>& reads_;
};

// Serves `root` as the one tree `tree` of an opened image.
class FakeImageLibrary final : public isolib::ImageLibrary {
public:
    explicit FakeImageLibrary(isolib::Tree tree) : root(std::make_shared<FakeNode>()), tree_(tree) { root->dir = true; }

    // Ignores the path and leaves building_ as it is; close() is what ends building.
    void open(const std::string&) override { initialized_ = true; }
    bool has_joliet() const override { return tree_ == isolib::Tree::joliet; }
    bool has_iso9660() const override { return true; }
    bool has_rock_ridge() const override { return tree_ == isolib::Tree::rr; }
    bool has_udf() const override { return tree_ == isolib::Tree::udf; }

    std::vector<isolib::RecordPtr> list_children(const isolib::TreePath& folder) override
    {
        const auto node = find(folder);
        if (!node->dir) throw isolib::ImageLibraryInvalidInput("Not a directory");
        if (node->unreadable) throw isolib::ImageLibraryInvalidInput("The image is damaged: a broken folder");
        std::vector<isolib::RecordPtr> records;
        records.push_back(std::make_shared<FakeRecord>(node, tree_, 1));
        // The ".." record wraps the listed folder itself, not its parent.
        records.push_back(std::make_shared<FakeRecord>(node, tree_, 2));
        for (const auto& child : node->children) records.push_back(std::make_shared<FakeRecord>(child, tree_, 0));
        return records;
    }
    isolib::RecordPtr get_record(const isolib::TreePath& path) override
    {
        // Paths must match an added iso_path exactly. Even "/" is not found unless it was added.
        if (building_) {
            calls.push_back("get_record " + path.path);
            const auto added = built.find(path.path);
            if (added == built.end()) throw isolib::ImageLibraryInvalidInput("Could not find path " + path.path);
            auto node = std::make_shared<FakeNode>();
            node->dir = added->second;
            return std::make_shared<FakeRecord>(node, tree_, 0);
        }
        // Reached only outside building, and before the lookup, so even an unknown path gives
        // null.
        if (null_records) return nullptr;
        return std::make_shared<FakeRecord>(find(path), tree_, 0);
    }
    void get_file_from_iso(const isolib::TreePath&, const std::string&, const isolib::TransferControl&) override
    {
        throw isolib::ImageLibraryInternalError("not used");
    }
    void get_file_from_iso_fd(const isolib::TreePath& path, int out_fd, const isolib::TransferControl& control) override
    {
        // Goes through file_data(), so lookup errors and the reads count are the same by either
        // route.
        file_data(path)->copy_to(out_fd, control);
    }
    isolib::FileDataPtr file_data(const isolib::TreePath& path) override
    {
        const auto node = find(path);
        if (node->dir) throw isolib::ImageLibraryInvalidInput("Cannot write out a directory");
        if (node->symlink) throw isolib::ImageLibraryInvalidInput("Symlinks have no data associated with them");
        return std::make_shared<FakeFileData>(node->data, node->mtime, reads);
    }

    bool initialized() const override { return initialized_; }
    void close() override
    {
        initialized_ = false;
        building_ = false;
    }
    isolib::PrimaryVolumeDescriptor& pvd() override
    {
        // The missing open is reported first, even when pvd_fails is set.
        if (!initialized_) throw isolib::ImageLibraryInvalidInput("This object is not initialized");
        if (pvd_fails) throw isolib::ImageLibraryInternalError("Broken volume descriptor");
        return pvd_;
    }
    void new_image(const isolib::NewOptions& options) override
    {
        // Unset options are logged as "-", as in "new_image level=3 rr=1.09 joliet=3 udf=-".
        calls.push_back("new_image level=" + std::to_string(options.interchange_level) +
                        " rr=" + options.rock_ridge.value_or("-") +
                        " joliet=" + (options.joliet ? std::to_string(*options.joliet) : "-") +
                        " udf=" + options.udf.value_or("-"));
        initialized_ = true;
        building_ = true;
        built.clear();
    }
    void add_directory(const isolib::AddOptions& names) override
    {
        // Throws before logging, so a refused add changes neither calls nor built.
        if (!fail_adds.empty()) throw isolib::ImageLibraryInvalidInput(fail_adds);
        calls.push_back("add_directory" + describe(names));
        // Adding a path again overwrites its entry, and parent folders are not checked.
        built[names.iso_path] = true;
    }
    void add_file(const std::string& filename, const isolib::AddOptions& names) override
    {
        if (!fail_adds.empty()) throw isolib::ImageLibraryInvalidInput(fail_adds);
        calls.push_back("add_file " + filename + describe(names));
        built[names.iso_path] = false;
    }
    void add_file(const std::string& filename, std::uint64_t, std::int64_t, const isolib::AddOptions& names) override
    {
        // Drops the two numbers, so both overloads leave the same log line.
        add_file(filename, names);
    }
    void add_file_data(isolib::FileDataPtr, std::optional<std::int64_t>, const isolib::AddOptions& names) override
    {
        if (!fail_adds.empty()) throw isolib::ImageLibraryInvalidInput(fail_adds);
        // The data object is not read here, so reads does not rise.
        calls.push_back("add_file_data" + describe(names));
        built[names.iso_path] = false;
    }
    // Creates no file on disk.
    void write(const std::string& path, const isolib::TransferControl&) override { calls.push_back("write " + path); }
    void set_section_size(std::uint64_t) override {}
    std::uint64_t section_size() const override { return isolib::kDefaultSectionSize; }

    std::shared_ptr<FakeNode> root;
    std::vector<std::string> calls;           // building calls, in order
    std::map<std::string, bool> built;        // ISO 9660 path -> is a folder
    std::string fail_adds;                    // when set, adds fail with this text
    bool null_records = false;                // get_record answers "none"
    isolib::PrimaryVolumeDescriptor pvd_;
    bool pvd_fails = false;
    // Atomic, so copies on several threads are all counted.
    std::atomic<int> reads{0};

private:
    // Absent names are left out, while a present but empty one still shows its label: "
    // iso=/A.TXT;1 joliet=/a.txt".
    static std::string describe(const isolib::AddOptions& names)
    {
        std::string text = " iso=" + names.iso_path;
        if (names.joliet_path) text += " joliet=" + *names.joliet_path;
        if (names.rr_name) text += " rr=" + *names.rr_name;
        if (names.udf_path) text += " udf=" + *names.udf_path;
        return text;
    }

    // Splits at "/" like the image paths the handler passes.
    std::shared_ptr<FakeNode> find(const isolib::TreePath& path) const
    {
        if (path.tree != tree_) throw isolib::ImageLibraryInvalidInput("Wrong tree asked");
        std::shared_ptr<FakeNode> node = root;
        // Skips the first character, taken to be the leading slash. For "/a/b" the parts are "a"
        // (start 1) and "b" (start 3), and start 5 ends the loop. Both "/" and an empty path give
        // root.
        std::size_t start = 1;
        while (start < path.path.size() + 1 && start <= path.path.size()) {
            std::size_t slash = path.path.find('/', start);
            if (slash == std::string::npos) slash = path.path.size();
            const std::string part = path.path.substr(start, slash - start);
            start = slash + 1;
            // Doubled and trailing slashes are ignored, so a node with an empty name cannot be
            // reached.
            if (part.empty()) continue;
            std::shared_ptr<FakeNode> next;
            // Names are compared literally: ".." does not climb, links are not followed, and a
            // child named "a/b" is listed but never found. With duplicates the last one added
            // wins, as the loop runs on.
            for (const auto& child : node->children)
                if (child->name == part) next = child;
            if (!next) throw isolib::ImageLibraryInvalidInput("Could not find path " + path.path);
            node = next;
        }
        return node;
    }

    isolib::Tree tree_;
    bool initialized_ = false;
    // Set by new_image() and cleared by close(); selects where get_record() looks.
    bool building_ = false;
};
