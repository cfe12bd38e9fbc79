// Helpers for the image library tests: temporary folders, running the
// independent image tools, generated source trees, and walking an image
// through the library the way the editor does.
#pragma once

#include "isolib/isolib.h"

#include <cstdint>
#include <filesystem>
#include <map>

#include "support/TempDir.h"
#include <memory>
#include <string>

namespace isotest {

namespace fs = std::filesystem;

using testsupport::TempDir;

struct CommandResult {
    int status = -1;
    std::string output;  // standard output and standard error
};
CommandResult run(const std::string& command);
std::string quote(const fs::path& p);
bool have_tool(const std::string& name);

void write_file(const fs::path& p, const std::string& bytes);
std::string read_file(const fs::path& p);
// Deterministic bytes of a given length, different for each seed.
std::string pattern(std::size_t length, unsigned seed);

std::unique_ptr<isolib::ImageLibrary> library();
// A new image with every tree: ISO 9660:1999, Rock Ridge 1.09, Joliet 3, UDF 2.60.
isolib::NewOptions every_tree();

// One entry of a tree: a folder, a file with its bytes, or a symbolic link.
struct Entry {
    enum Kind { folder, file, symlink } kind = file;
    std::uint64_t size = 0;
    std::string content;  // files
    std::string target;   // links
    bool operator==(const Entry&) const = default;
};
using Listing = std::map<std::string, Entry>;  // path below the root -> entry
inline Entry folder_entry() { return Entry{Entry::folder, 0, {}, {}}; }
inline Entry file_entry(const std::string& content) { return Entry{Entry::file, content.size(), content, {}}; }

// Walks a local folder (links are not followed).
Listing walk_folder(const fs::path& root);
// Walks one tree of an opened image through list_children, by the names the
// library gives, and reads every file with get_file_from_iso.
Listing walk_image(isolib::ImageLibrary& lib, isolib::Tree tree, const fs::path& scratch);

// Extracts IMAGE with bsdtar or 7z into a new folder below scratch and walks it.
Listing extract_with_bsdtar(const fs::path& image, const fs::path& scratch);
Listing extract_with_7z(const fs::path& image, const fs::path& scratch);

// A printable difference of two listings, empty when equal.
std::string difference(const Listing& expected, const Listing& actual);

// The text of the error that listing `folder` ends in; "(listed)" when the
// folder was listed.
std::string listing_error(isolib::ImageLibrary& lib, const isolib::TreePath& folder);

}  // namespace isotest
