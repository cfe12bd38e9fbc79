/*
 * Runs shell tools and keeps their output, compares folders on disk with each other and with a UDF
 * volume, and lays out small bridge images. Disk folders and volumes are both reduced to a map
 * from "/path" to size, so that one equality test covers names, kinds and lengths. To write an
 * image, a tree of entries is built first, its metadata is measured, the files get their sectors,
 * and then the descriptors, the UDF structures and the data go to their places. The sector numbers
 * are stored in the tree itself, so writing an image changes the tree.
 */
#include "udf_test_support.h"

#include "bytes.h"
#include "file_copy.h"
#include "udf/osta_name.h"
#include "../../support/ToolCrash.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace udf_test {

using isolib::udf::BridgeWriter;
using isolib::udf::UdfTree;
using isolib::udf::WriteEntry;

namespace {
// The parentheses make one subshell of the command, so that the redirections cover a pipeline or a
// list as a whole. Standard input is empty, so a tool that asks a question meets end of file
// instead of waiting.
CommandResult run_once(const std::string& command)
{
    TempDir scratch;
    const fs::path out = scratch / "out";
    const fs::path err = scratch / "err";
    const std::string line = "(" + command + ") >" + quote(out) + " 2>" + quote(err) + " </dev/null";
    const int status = std::system(line.c_str());
    CommandResult result;
    // A shell ended by a signal has no exit status; -1 lies outside the 0 to 255 that an exiting
    // command can give.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = read_file(out);
    result.err = read_file(err);
    return result;
}
}  // namespace

CommandResult run(const std::string& command)
{
    return testsupport::run_past_tool_crashes([&] { return run_once(command); },
                                              [](const CommandResult& result) { return result.out + result.err; });
}

// The name goes into the command line unquoted, so it must be a plain word.
bool have_tool(const std::string& name) { return run("command -v " + name).exit_code == 0; }

std::string quote(const fs::path& path)
{
    std::string text = "'";
    // A single quote cannot be escaped inside single quotes, so the text is closed, an escaped
    // quote added and the text opened again: it's becomes 'it'\''s'.
    for (const char c : path.string()) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

void write_file(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::map<std::string, std::int64_t> local_tree(const fs::path& root)
{
    std::map<std::string, std::int64_t> tree;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        // The leading slash makes the keys match those of udf_tree; the root itself is in neither
        // map.
        const std::string path = "/" + fs::relative(item.path(), root).string();
        tree[path] = item.is_directory() ? -1 : std::int64_t(item.file_size());
    }
    return tree;
}

namespace {

std::string decoded_name(const isolib::DirectoryRecord& record)
{
    const std::string raw = record.file_identifier();
    isolib::udf::CompressedName name;
    name.wide = record.file_ident()->encoding() == "utf-16_be";
    name.chars = raw;
    return isolib::udf::to_utf8(name);
}

// Goes depth first and visits a folder before its contents, which extract_all relies on to have
// the folder in place when its files are created.
template <typename Visit>
void walk(UdfTree& tree, const std::string& folder, Visit&& visit)
{
    for (const auto& record : tree.list_children(folder)) {
        // The entry for the parent folder is no child; followed as one, it would lead back up the
        // tree.
        if (record->is_dotdot()) continue;
        const std::string path = (folder == "/" ? "" : folder) + "/" + decoded_name(*record);
        visit(path, *record);
        if (record->is_dir()) walk(tree, path, visit);
    }
}

}  // namespace

std::map<std::string, std::int64_t> udf_tree(UdfTree& tree)
{
    std::map<std::string, std::int64_t> result;
    walk(tree, "/", [&](const std::string& path, const isolib::DirectoryRecord& record) {
        result[path] = record.is_dir() ? -1 : std::int64_t(record.data_length());
    });
    return result;
}

void extract_all(UdfTree& tree, const fs::path& target)
{
    fs::create_directories(target);
    walk(tree, "/", [&](const std::string& path, const isolib::DirectoryRecord& record) {
        // The leading slash must go: joining a path with an absolute one drops the left side, and
        // the file would land outside target.
        const fs::path local = target / path.substr(1);
        if (record.is_dir()) {
            fs::create_directories(local);
            return;
        }
        const int fd = ::open(local.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) throw std::runtime_error("cannot create " + local.string());
        try {
            tree.copy_file(path, fd, {});
        } catch (...) {
            ::close(fd);
            throw;
        }
        ::close(fd);
    });
}

bool same_trees(const fs::path& a, const fs::path& b, std::string* difference)
{
    const auto left = local_tree(a);
    const auto right = local_tree(b);
    auto differ = [&](const std::string& what) {
        if (difference) *difference = what;
        return false;
    };
    // Once the listings are equal, both sides have the same paths and sizes, so the byte
    // comparison below can go through the left side alone.
    if (left != right) {
        std::string names;
        // A path found on one side is named once; a file whose size differs is named twice, as </a
        // and >/a.
        for (const auto& [path, size] : left)
            if (!right.count(path) || right.at(path) != size) names += " <" + path;
        for (const auto& [path, size] : right)
            if (!left.count(path) || left.at(path) != size) names += " >" + path;
        return differ("listings differ:" + names);
    }
    for (const auto& [path, size] : left)
        if (size >= 0 && read_file(a / path.substr(1)) != read_file(b / path.substr(1)))
            return differ("contents differ: " + path);
    return true;
}

// Growing a deque at its end leaves its elements where they are, so the pointers kept in children
// and files stay valid as more entries come. A file without a source is still put in files,
// because it needs sectors like the others.
WriteEntry& BridgeTree::add(WriteEntry& parent, const std::string& name, bool dir, std::uint64_t length,
                            const fs::path& source)
{
    WriteEntry& entry = entries.emplace_back();
    entry.name = name;
    entry.is_dir = dir;
    entry.length = length;
    entry.mtime = 1700000000;
    parent.children.push_back(&entry);
    if (!dir) files.emplace_back(&entry, source);
    return entry;
}

BridgeTree tree_of_folder(const fs::path& folder)
{
    BridgeTree tree;
    tree.entries.emplace_back().is_dir = true;
    std::vector<std::pair<WriteEntry*, fs::path>> pending = {{&tree.root(), folder}};
    while (!pending.empty()) {
        // This must be a copy, since pop_back destroys the element.
        auto [entry, path] = pending.back();
        pending.pop_back();
        std::vector<fs::directory_entry> items{fs::directory_iterator(path), fs::directory_iterator()};
        // Directory iteration has no set order; sorting gives the same folder the same layout each
        // time.
        std::sort(items.begin(), items.end());
        for (const auto& item : items) {
            const bool dir = item.is_directory();
            WriteEntry& child = tree.add(*entry, item.path().filename().string(), dir,
                                         dir ? 0 : item.file_size(), dir ? fs::path() : item.path());
            if (dir) pending.emplace_back(&child, item.path());
        }
    }
    return tree;
}

namespace {

using Sector = std::array<std::uint8_t, 2048>;

void put_sector(int fd, std::uint64_t sector, const std::uint8_t* data, std::size_t length)
{
    isolib::write_all(fd, data, length, sector * 2048);
}

// A directory record of 34 bytes for "." or "..".
void dot_record(std::uint8_t* p, std::uint32_t extent, std::uint8_t id)
{
    using namespace isolib::bytes;
    p[0] = 34;
    put_both32(p + 2, extent);
    put_both32(p + 10, 2048);
    p[25] = 0x02;
    put_both16(p + 28, 1);
    p[32] = 1;
    p[33] = id;
}

}  // namespace

void write_bridge_image(BridgeTree& tree, const fs::path& image, const std::string& label)
{
    using namespace isolib::bytes;
    // The writer comes before the layout, because the size of its metadata decides where the file
    // data can begin. The data sectors are filled in afterwards and must be set before emit.
    BridgeWriter writer(tree.root(), {label, 1700000000});

    BridgeWriter::Placement placement;
    placement.vrs_sector = 18;
    placement.partition_start = BridgeWriter::kFirstFreeSector;
    placement.metadata_sector = placement.partition_start;
    std::uint64_t next = placement.metadata_sector + writer.metadata_sectors();
    const std::uint64_t iso_root = next++;
    const std::uint64_t path_table_l = next++;
    const std::uint64_t path_table_m = next++;
    for (auto& [entry, source] : tree.files) {
        // Lengths are rounded up to whole sectors: 5000 bytes take 3 and 2048 take 1. An empty
        // file takes none and shares its number with what follows.
        entry->data_sector = next;
        next += (entry->length + 2047) / 2048;
    }
    // This is the index of the image's last sector, one past the file data, hence the count of
    // next + 1 below.
    placement.last_sector = std::uint32_t(next);
    const std::uint64_t sectors = next + 1;

    const int fd = ::open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + image.string());
    // Giving the file its full size first makes all unwritten sectors read as zeros, which covers
    // the system area and files left as holes.
    if (::ftruncate(fd, off_t(sectors * 2048)) != 0) throw std::runtime_error("cannot size " + image.string());

    Sector pvd{};
    pvd[0] = 1;
    std::copy_n("CD001", 5, pvd.begin() + 1);
    pvd[6] = 1;
    put_padded(pvd.data() + 8, 32, "LINUX");
    put_padded(pvd.data() + 40, 32, label);
    put_both32(pvd.data() + 80, std::uint32_t(sectors));
    put_both16(pvd.data() + 120, 1);
    put_both16(pvd.data() + 124, 1);
    put_both16(pvd.data() + 128, 2048);
    // The path table holds the root alone: 8 fixed bytes, a one-byte identifier and a padding
    // byte.
    put_both32(pvd.data() + 132, 10);
    put_le32(pvd.data() + 140, std::uint32_t(path_table_l));
    put_be32(pvd.data() + 148, std::uint32_t(path_table_m));
    dot_record(pvd.data() + 156, std::uint32_t(iso_root), 0);
    for (const std::size_t field : {190, 318, 446, 574}) put_padded(pvd.data() + field, 128, "");
    for (const std::size_t field : {702, 739, 776}) put_padded(pvd.data() + field, 37, "");
    // Sixteen digits "0" and a zero byte are how ISO 9660 records a date that is not given.
    for (const std::size_t field : {813, 830, 847, 864}) {
        put_padded(pvd.data() + field, 16, "0000000000000000", '0');
        pvd[field + 16] = 0;
    }
    pvd[881] = 1;
    put_sector(fd, 16, pvd.data(), pvd.size());

    Sector terminator{};
    terminator[0] = 255;
    std::copy_n("CD001", 5, terminator.begin() + 1);
    terminator[6] = 1;
    put_sector(fd, 17, terminator.data(), terminator.size());

    // The ISO 9660 root holds its two dot records and nothing else, so the files can be reached
    // through UDF alone. Both records point to the root, which is its own parent.
    Sector root{};
    dot_record(root.data(), std::uint32_t(iso_root), 0);
    dot_record(root.data() + 34, std::uint32_t(iso_root), 1);
    put_sector(fd, iso_root, root.data(), root.size());
    Sector table_l{};
    Sector table_m{};
    table_l[0] = table_m[0] = 1;
    put_le32(table_l.data() + 2, std::uint32_t(iso_root));
    put_be32(table_m.data() + 2, std::uint32_t(iso_root));
    put_le16(table_l.data() + 6, 1);
    put_be16(table_m.data() + 6, 1);
    put_sector(fd, path_table_l, table_l.data(), table_l.size());
    put_sector(fd, path_table_m, table_m.data(), table_m.size());

    writer.emit(placement, [&](std::uint32_t sector, const std::uint8_t* data, std::size_t length) {
        put_sector(fd, sector, data, length);
    });
    for (const auto& [entry, source] : tree.files) {
        if (source.empty() || entry->length == 0) continue;
        const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) throw std::runtime_error("cannot read " + source.string());
        isolib::copy_range(in, 0, entry->length, fd, entry->data_sector * 2048);
        ::close(in);
    }
    ::close(fd);
}

}  // namespace udf_test
