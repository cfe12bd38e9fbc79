// The walk of local paths that every add from disk takes: names that are
// not UTF-8, links and what the walk leaves out, judged on real folders.
#include <gtest/gtest.h>

#include <QString>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "iso/LocalWalk.h"
#include "iso/PathText.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

QString text_of(const fs::path& path) { return path_text::local_text(path.string()); }

// Each entry as "<path of names below the walk>" ("/" after a folder), with
// the bytes its source path gives back, and each skipped path (below `root`)
// with its reason.
struct Outcome {
    std::map<std::string, std::string> entries;
    std::map<std::string, std::string> skipped;
};

Outcome outcome_of(const LocalWalk& walk, const fs::path& root)
{
    Outcome outcome;
    std::vector<std::string> paths;
    for (const WalkedEntry& entry : walk.entries) {
        std::string path = (entry.parent < 0 ? std::string() : paths.at(std::size_t(entry.parent)) + "/") +
                           entry.name.toStdString();
        paths.push_back(path);
        outcome.entries[path + (entry.is_dir ? "/" : "")] = path_text::local_bytes(entry.source_path);
    }
    const std::string prefix = root.string() + "/";
    for (const SkippedEntry& skipped : walk.skipped)
        outcome.skipped[skipped.path.toStdString().substr(prefix.size())] = skipped.reason.toStdString();
    return outcome;
}

TEST(LocalWalk, NamesThatAreNotUtf8AreAddedUnderTheirReadableFormAndKeepTheirBytes)
{
    testsupport::TempDir tmp;
    const fs::path pack = tmp / "pack";
    write_file(pack / "caf\xc3\xa9.txt", "utf-8");
    write_file(pack / "caf\xe9.txt", "latin-1, its readable form taken");
    write_file(pack / "\xe8t\xe9" / "r\xf4le.txt", "latin-1 all the way down");

    const Outcome walked = outcome_of(walk_local_paths({text_of(pack)}), tmp.path());
    const std::map<std::string, std::string> expected_entries = {
        {"pack/", pack.string()},
        {"pack/caf\xc3\xa9.txt", (pack / "caf\xc3\xa9.txt").string()},
        {"pack/\xc3\xa8t\xc3\xa9/", (pack / "\xe8t\xe9").string()},
        {"pack/\xc3\xa8t\xc3\xa9/r\xc3\xb4le.txt", (pack / "\xe8t\xe9" / "r\xf4le.txt").string()},
    };
    EXPECT_EQ(walked.entries, expected_entries);
    const std::map<std::string, std::string> expected_skipped = {
        {"pack/caf\xc3\xa9.txt",
         "its name is not valid UTF-8, and its readable form is another entry's name"}};
    EXPECT_EQ(walked.skipped, expected_skipped);
}

// A chosen link is followed; links inside are judged against the folder it
// leads to, and a link to a folder inside adds that folder (without the link
// inside it that leads back up). The contents of a folder may also be walked as if each entry
// were chosen (vardex-bench build).
TEST(LocalWalk, LinksAndWhatCannotBeAdded)
{
    testsupport::TempDir tmp;
    const fs::path real = tmp / "real";
    write_file(real / "sub" / "file.txt", "f");
    write_file(tmp / "outside.txt", "o");
    fs::create_symlink(real, tmp / "chosen_link");
    fs::create_symlink(real / "sub" / "file.txt", real / "alias.txt");
    fs::create_symlink(real / "sub", real / "to_sub");
    fs::create_symlink(tmp / "outside.txt", real / "to_outside");
    fs::create_symlink(tmp / "nowhere", real / "dangling");
    fs::create_symlink(real, real / "sub" / "up");

    const Outcome chosen = outcome_of(walk_local_paths({text_of(tmp / "chosen_link"), text_of(tmp / "missing")}), tmp.path());
    EXPECT_EQ(chosen.entries.size(), 6U);
    EXPECT_EQ(chosen.entries.at("chosen_link/alias.txt"), (tmp / "chosen_link" / "alias.txt").string());
    EXPECT_TRUE(chosen.entries.count("chosen_link/sub/file.txt"));
    EXPECT_EQ(chosen.entries.at("chosen_link/to_sub/file.txt"), (tmp / "chosen_link" / "to_sub" / "file.txt").string());
    const std::map<std::string, std::string> expected_skipped = {
        {"chosen_link/to_sub/up", "a symbolic link back to a folder that holds it"},
        {"chosen_link/to_outside", "a symbolic link that leads out of the added folder"},
        {"chosen_link/dangling", "a symbolic link that leads nowhere"},
        {"chosen_link/sub/up", "a symbolic link back to a folder that holds it"},
        {"missing", "does not exist"},
    };
    EXPECT_EQ(chosen.skipped, expected_skipped);

    const LocalWalk contents = walk_folder_contents(text_of(real));
    const Outcome below = outcome_of(contents, real);
    EXPECT_EQ(below.entries.size(), 5U);
    EXPECT_TRUE(below.entries.count("alias.txt") && below.entries.count("sub/") && below.entries.count("sub/file.txt"));
    EXPECT_TRUE(below.entries.count("to_sub/") && below.entries.count("to_sub/file.txt"));
    EXPECT_EQ(below.skipped.size(), 4U);
    for (const WalkedEntry& entry : contents.entries)
        EXPECT_EQ(entry.parent < 0, entry.name != "file.txt") << entry.name.toStdString();
}

}  // namespace
