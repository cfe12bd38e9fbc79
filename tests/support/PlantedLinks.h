// Links to a folder on the way to where a write goes, in a folder that
// everyone may write to or not, of this user or of another: the cases of the
// rule for which links a write follows (isolib/path_walk.h), shared by the
// tests of the save's output and of the extraction's target folder.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

inline constexpr uid_t kNobody = 65534;

struct PlantedLinkCase {
    std::string what;
    mode_t shared_mode;  // of the folder "shared" that holds the link "dl"
    uid_t shared_owner;
    uid_t link_owner;
    std::string through;  // the path the write goes through, in the case's folder
    bool followed;
};

// As the current user; cases that need another user's link come only where
// the test may give a link away (root).
inline std::vector<PlantedLinkCase> planted_link_cases()
{
    const uid_t self = ::geteuid();
    std::vector<PlantedLinkCase> cases = {
        {"the user's own link in a shared folder", 01777, self, self, "shared/dl", true},
        {"the user's own link, met inside another link", 01777, self, self, "via", true},
    };
    if (self != 0) return cases;
    cases.push_back({"another user's link in a shared folder", 01777, 0, kNobody, "shared/dl", false});
    cases.push_back({"another user's link, met inside another link", 01777, 0, kNobody, "via", false});
    cases.push_back({"the folder owner's link", 01777, kNobody, kNobody, "shared/dl", true});
    cases.push_back({"another user's link in a folder that is not sticky", 0777, 0, kNobody, "shared/dl", true});
    return cases;
}

// Lays the case out in the empty folder `root`: "vault" (holding the file
// "victim.iso") is where the links lead; "shared/dl" leads there, and "via"
// (a link of this user in a folder only it may write to) leads to
// "shared/dl". Returns false where the owners cannot be given.
inline bool lay_out_planted_link(const std::filesystem::path& root, const PlantedLinkCase& c,
                                 const std::string& victim_content)
{
    namespace fs = std::filesystem;
    fs::create_directories(root / "vault");
    {
        std::FILE* file = std::fopen((root / "vault" / "victim.iso").c_str(), "wb");
        if (!file) return false;
        std::fputs(victim_content.c_str(), file);
        std::fclose(file);
    }
    fs::create_directory(root / "shared");
    fs::create_symlink(root / "vault", root / "shared" / "dl");
    fs::create_symlink("shared/dl", root / "via");
    return ::chown((root / "shared").c_str(), c.shared_owner, gid_t(-1)) == 0 &&
           ::chmod((root / "shared").c_str(), c.shared_mode) == 0 &&
           ::lchown((root / "shared" / "dl").c_str(), c.link_owner, gid_t(-1)) == 0;
}

// Why a write to `c.through` in `root` (the link itself when `link_last`,
// else a path below it) is refused, as it follows "Cannot ... <chosen>: ".
inline std::string planted_link_refusal(const std::filesystem::path& root, const PlantedLinkCase& c, bool link_last)
{
    const std::string link = (root / "shared" / "dl").string();
    const std::string what = "a symbolic link of another user (uid " + std::to_string(c.link_owner) + ") in " +
                             (root / "shared").string() +
                             ", a folder everyone may write to; such a link is not followed";
    if (!link_last) return "its path goes through " + link + ", which is " + what;
    return c.through == "via" ? "it leads to " + link + ", which is " + what : "it is " + what;
}

}  // namespace testsupport
