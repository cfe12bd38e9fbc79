// Helpers of the UDF tests: temporary folders, running the oracle tools, and
// a small bridge image writer of our own (a hand-made ISO 9660 volume
// descriptor set around the UDF structures of BridgeWriter) so that the UDF
// side can be checked before and apart from the full image writer.
#pragma once

#include "udf/udf.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>

#include "support/TempDir.h"
#include <string>
#include <vector>

namespace udf_test {

namespace fs = std::filesystem;

using testsupport::TempDir;

struct CommandResult {
    int exit_code = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};
// Runs a shell command line.
CommandResult run(const std::string& command);
bool have_tool(const std::string& name);
std::string quote(const fs::path& path);

void write_file(const fs::path& path, const std::string& bytes);
std::string read_file(const fs::path& path);

// Every folder and file beneath root as "/a/b" -> size (-1 for folders).
std::map<std::string, std::int64_t> local_tree(const fs::path& root);
// The same, read through our UDF reader; names decoded to UTF-8.
std::map<std::string, std::int64_t> udf_tree(isolib::udf::UdfTree& tree);
// Extracts every file through our reader beneath target.
void extract_all(isolib::udf::UdfTree& tree, const fs::path& target);
// True when the two folders hold the same names and bytes.
bool same_trees(const fs::path& a, const fs::path& b, std::string* difference = nullptr);

// A tree to write: entries with stable addresses, each file with its source.
struct BridgeTree {
    std::deque<isolib::udf::WriteEntry> entries;  // entries.front() is the root
    std::vector<std::pair<isolib::udf::WriteEntry*, fs::path>> files;  // empty path: no data written (a hole)

    isolib::udf::WriteEntry& root() { return entries.front(); }
    isolib::udf::WriteEntry& add(isolib::udf::WriteEntry& parent, const std::string& name, bool dir,
                                 std::uint64_t length = 0, const fs::path& source = {});
};
BridgeTree tree_of_folder(const fs::path& folder);

// Writes a minimal bridge image: system area, ISO 9660 primary volume
// descriptor and terminator, the UDF structures and the file data.
void write_bridge_image(BridgeTree& tree, const fs::path& image, const std::string& label = "VARDEX_TEST");

}  // namespace udf_test
