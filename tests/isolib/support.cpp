/*
 * Turns a local folder, a tree read through the library, or an image unpacked by an outside tool
 * into the same kind of Listing, so that difference can compare them. Paths are built alike on
 * each side: relative to the root, joined with '/', without a leading slash. Outside tools go
 * through run, where a shell reads the command, so paths have to pass through quote first. Walks
 * and extractions reuse fixed names below scratch, so two of the same kind must not share it at
 * once.
 */
#include "support.h"

#include "text.h"
#include "../support/ToolCrash.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace isotest {

namespace {
// Drains the pipe before pclose, since a child that fills the pipe would block while pclose waits
// for it. The status stays -1 when popen fails and becomes -1 when the shell does not exit
// normally.
CommandResult run_once(const std::string& command)
{
    CommandResult r;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return r;
    std::array<char, 65536> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) r.output.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}
}  // namespace

CommandResult run(const std::string& command)
{
    return testsupport::run_past_tool_crashes([&] { return run_once(command); },
                                              [](const CommandResult& r) { return r.output; });
}

// Wraps a path in single quotes for the shell. A quote inside closes the string, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'.
std::string quote(const fs::path& p)
{
    std::string out = "'";
    for (const char c : p.string()) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

bool have_tool(const std::string& name) { return run("command -v " + name + " >/dev/null").status == 0; }

void write_file(const fs::path& p, const std::string& bytes)
{
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
    // A stream that failed to open fails the write too, so this one check covers both.
    if (!f) throw std::runtime_error("cannot write " + p.string());
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_file(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string pattern(std::size_t length, unsigned seed)
{
    std::string s(length, '\0');
    // The multiplier is odd, so different seeds give different starting states; the product wraps
    // at 32 bits.
    std::uint32_t x = 2463534242U ^ (seed * 2654435761U);
    for (auto& c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x & 0xFF);
    }
    return s;
}

std::unique_ptr<isolib::ImageLibrary> library() { return std::unique_ptr<isolib::ImageLibrary>(isolib_create()); }

isolib::NewOptions every_tree()
{
    isolib::NewOptions options;
    options.interchange_level = 4;
    options.rock_ridge = "1.09";
    options.joliet = 3;
    options.udf = "2.60";
    return options;
}

Listing walk_folder(const fs::path& root)
{
    Listing out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = it->path().lexically_relative(root).string();
        Entry e;
        // Links come first because is_directory follows them: a link to a folder would otherwise
        // be listed as a folder.
        if (it->is_symlink()) {
            e.kind = Entry::symlink;
            e.target = fs::read_symlink(it->path()).string();
        } else if (it->is_directory()) {
            e.kind = Entry::folder;
        } else {
            e.kind = Entry::file;
            e.content = read_file(it->path());
            e.size = e.content.size();
        }
        out[rel] = e;
    }
    return out;
}

namespace {

// The recursion carries two paths: in folder /a with prefix a, child b is stored under a/b but
// asked of the library as /a/b.
void walk(isolib::ImageLibrary& lib, isolib::Tree tree, const std::string& dir, const std::string& prefix,
          const fs::path& scratch, Listing& out)
{
    for (const auto& r : lib.list_children({tree, dir})) {
        if (r->is_dot() || r->is_dotdot()) continue;
        const std::string name = r->name();
        const std::string rel = prefix.empty() ? name : prefix + "/" + name;
        const std::string path = (dir == "/" ? "/" : dir + "/") + name;
        Entry e;
        if (r->is_dir()) {
            e.kind = Entry::folder;
            out[rel] = e;
            walk(lib, tree, path, rel, scratch, out);
            continue;
        }
        if (tree != isolib::Tree::joliet && r->is_symlink()) {
            e.kind = Entry::symlink;
            e.target = r->rock_ridge()->symlink_target();
            out[rel] = e;
            continue;
        }
        const fs::path local = scratch / "walk-file";
        lib.get_file_from_iso({tree, path}, local.string());
        e.content = read_file(local);
        // The size comes from the record, not from the bytes read, so a wrong recorded length
        // shows up against file_entry, which counts its content.
        e.size = r->data_length();
        out[rel] = e;
    }
}

}  // namespace

Listing walk_image(isolib::ImageLibrary& lib, isolib::Tree tree, const fs::path& scratch)
{
    Listing out;
    walk(lib, tree, "/", "", scratch, out);
    return out;
}

namespace {
// Runs `command` (which extracts into `dir`) in a fresh `dir` and lists what it made.
Listing extract_into(const fs::path& dir, const std::string& tool, const std::string& command)
{
    fs::remove_all(dir);
    fs::create_directories(dir);
    const auto r = run(command);
    if (r.status != 0) throw std::runtime_error(tool + " failed: " + r.output);
    return walk_folder(dir);
}
}  // namespace

Listing extract_with_bsdtar(const fs::path& image, const fs::path& scratch)
{
    const fs::path dir = scratch / "bsdtar-out";
    return extract_into(dir, "bsdtar", "bsdtar -xf " + quote(image) + " -C " + quote(dir));
}

// 7z wants the folder attached to -o without a space, and -y answers its questions, which would
// otherwise wait for input.
Listing extract_with_7z(const fs::path& image, const fs::path& scratch)
{
    const fs::path dir = scratch / "7z-out";
    return extract_into(dir, "7z", "7z x -y -tiso -o" + quote(dir) + " " + quote(image));
}

// Contents are compared but not printed: a "differs" line that shows a file of the same size on
// both sides means that the bytes are not the same.
std::string difference(const Listing& expected, const Listing& actual)
{
    std::ostringstream s;
    const auto describe = [](const Entry& e) {
        std::ostringstream d;
        d << (e.kind == Entry::folder ? "folder" : e.kind == Entry::symlink ? "link -> " + e.target : "file") << " size "
          << e.size;
        return d.str();
    };
    for (const auto& [path, e] : expected) {
        const auto it = actual.find(path);
        if (it == actual.end()) s << "missing: " << path << "\n";
        else if (!(it->second == e))
            s << "differs: " << path << " expected " << describe(e) << ", got " << describe(it->second) << "\n";
    }
    for (const auto& [path, e] : actual)
        if (!expected.count(path)) s << "unexpected: " << path << " (" << describe(e) << ")\n";
    return s.str();
}

std::string listing_error(isolib::ImageLibrary& lib, const isolib::TreePath& folder)
{
    try {
        lib.list_children(folder);
    } catch (const isolib::ImageLibraryError& e) {
        return e.what();
    }
    return "(listed)";
}

}  // namespace isotest
