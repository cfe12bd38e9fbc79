#include "iso/LocalWalk.h"

#include "iso/EntryNames.h"
#include "iso/PathText.h"

#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

const QString kLinkOut = QStringLiteral("a symbolic link that leads out of the added folder");
const QString kLinkNowhere = QStringLiteral("a symbolic link that leads nowhere");
const QString kLinkBack = QStringLiteral("a symbolic link back to a folder that holds it");
const QString kFolderTwice = QStringLiteral("a folder that is added once already");
const QString kNameTaken = QStringLiteral("its name is not valid UTF-8, and its readable form is another entry's name");

QString special_file_reason(mode_t mode)
{
    if (S_ISFIFO(mode)) return QStringLiteral("a special file (FIFO)");
    if (S_ISSOCK(mode)) return QStringLiteral("a special file (socket)");
    if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("a special file (device)");
    return QStringLiteral("neither a file nor a folder");
}

QString unreadable_reason(int err)
{
    if (err == ENOENT) return QStringLiteral("does not exist");
    QString cause = QString::fromLocal8Bit(std::strerror(err));
    if (!cause.isEmpty()) cause[0] = cause[0].toLower();
    return QStringLiteral("cannot be read (") + cause + QLatin1Char(')');
}

std::optional<std::string> canonical(const std::string& path)
{
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

bool is_inside(const std::string& path, const std::string& folder)
{
    if (folder == "/") return true;
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

// One name in a folder, with its type where the listing tells it (a DT_
// value; DT_UNKNOWN where it does not).
struct Listed {
    std::string name;
    unsigned char type = DT_UNKNOWN;
};

// The names in a folder, in the order the file system gives them; an error
// number when it cannot be listed.
std::pair<std::vector<Listed>, int> listing_of(const std::string& folder)
{
    std::vector<Listed> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return {names, errno};
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back({std::move(name), entry->d_type});
        errno = 0;
    }
    const int err = errno;
    ::closedir(dir);
    return {names, err};
}

struct FolderId {
    dev_t device;
    ino_t inode;
    auto operator<=>(const FolderId&) const = default;
};

// One place in the walk: where it is on disk, as text, and where it stands.
struct Place {
    std::string bytes;
    QString text;   // gives `bytes` back
    QString name;   // the entry's readable name
    qsizetype parent = -1;
};

class Walker {
public:
    LocalWalk result;

    // A chosen path: a link to it is followed, and links inside a folder
    // are judged against that folder.
    void visit_chosen(const QString& path)
    {
        // The entry refers to the normalised path, so that is what is looked at.
        const QString text = path_text::normalize_local_path(path);
        const std::string bytes = path_text::local_bytes(text);
        const std::optional<std::string> resolved = canonical(bytes);
        top_ = resolved.value_or(bytes);
        visit({bytes, text, path_text::readable_local(path_text::local_name(text)), -1}, top_, true);
    }

    // The contents of `folder`, each entry standing as if chosen.
    void visit_contents_of(const QString& folder)
    {
        const std::string bytes = path_text::local_bytes(folder);
        const std::optional<std::string> resolved = canonical(bytes);
        top_ = resolved.value_or(bytes);
        struct stat status {};
        if (::stat(bytes.c_str(), &status) != 0) return skip(folder, unreadable_reason(errno));
        walk_folder({bytes, folder, {}, -1}, top_, FolderId{status.st_dev, status.st_ino}, Entered::contents_only);
    }

private:
    void skip(const QString& text, const QString& reason)
    {
        result.skipped.append({path_text::readable_local(text), reason});
    }

    // `folder` is the real path of the folder that holds the place; `listed`
    // the type its folder's listing gave it, if any.
    void visit(const Place& place, const std::string& folder, bool chosen, unsigned char listed = DT_UNKNOWN)
    {
        if (const QString reason = entry_names::unsafe_name_reason(place.name); !reason.isEmpty())
            return skip(place.text, QStringLiteral("its name cannot be an entry of an image (") + reason + QLatin1Char(')'));
        struct stat status {};
        // A regular file the listing names as such needs no look of its own.
        if (listed == DT_REG) status.st_mode = S_IFREG;
        else if (::lstat(place.bytes.c_str(), &status) != 0) return skip(place.text, unreadable_reason(errno));
        std::string real =
            chosen ? top_ : path_text::join_local_path(folder, place.bytes.substr(place.bytes.rfind('/') + 1));
        Entered entered = chosen ? Entered::chosen : Entered::in_place;
        if (S_ISLNK(status.st_mode)) {
            const std::optional<std::string> target = canonical(place.bytes);
            if (!target || ::stat(place.bytes.c_str(), &status) != 0) return skip(place.text, kLinkNowhere);
            if (!chosen) {
                if (!is_inside(*target, top_)) return skip(place.text, kLinkOut);
                // A folder that holds the link would hold itself.
                if (S_ISDIR(status.st_mode) && is_inside(folder, *target)) return skip(place.text, kLinkBack);
                entered = Entered::through_link;
            }
            real = *target;
        }
        if (S_ISDIR(status.st_mode)) return walk_folder(place, real, FolderId{status.st_dev, status.st_ino}, entered);
        if (!S_ISREG(status.st_mode)) return skip(place.text, special_file_reason(status.st_mode));
        if (::faccessat(AT_FDCWD, place.bytes.c_str(), R_OK, AT_EACCESS) != 0)
            return skip(place.text, unreadable_reason(errno));
        result.entries.append({place.text, place.name, false, place.parent});
    }

    // How a folder is come to: chosen (or its contents alone), where it
    // lies inside a chosen folder, or through a link inside one.
    enum class Entered { chosen, contents_only, in_place, through_link };

    // Adds the folder (unless it is entered for its contents only) and
    // everything in it that may be added. A folder is never entered inside
    // itself (a loop); one chosen twice, or led to by a second link, is
    // added once only, so links can never multiply a folder's contents.
    void walk_folder(const Place& place, const std::string& real, const FolderId& id, Entered entered)
    {
        if (std::find(holding_.begin(), holding_.end(), id) != holding_.end()) return skip(place.text, kLinkBack);
        const bool through_link = entered == Entered::through_link;
        const bool chosen = entered == Entered::chosen || entered == Entered::contents_only;
        if (through_link ? followed_.count(id) : chosen ? placed_.count(id) : chosen_.count(id))
            return skip(place.text, kFolderTwice);
        const auto [names, err] = listing_of(place.bytes);
        if (err != 0) return skip(place.text, unreadable_reason(err));
        if (through_link) followed_.insert(id);
        else placed_.insert(id);
        if (chosen) chosen_.insert(id);
        holding_.push_back(id);
        struct Leave {
            std::vector<FolderId>& holding;
            ~Leave() { holding.pop_back(); }
        } leave{holding_};

        qsizetype index = place.parent;
        if (entered != Entered::contents_only) {
            index = result.entries.size();
            result.entries.append({place.text, place.name, true, place.parent});
        }
        // Names that are valid UTF-8 keep theirs; a readable form that one
        // of them (or an earlier readable form) has is not given again.
        struct Readable {
            QString name;
            bool valid = true;
        };
        std::vector<Readable> readables(names.size());
        QSet<QString> taken;
        for (std::size_t i = 0; i < names.size(); ++i) {
            readables[i].name = entry_names::decode_utf8_readable(names[i].name, &readables[i].valid);
            if (readables[i].valid) taken.insert(readables[i].name);
        }
        for (std::size_t i = 0; i < names.size(); ++i) {
            const auto& [name, type] = names[i];
            const QString& readable = readables[i].name;
            // Not the readable name, even for valid UTF-8: the text must give
            // the bytes back, and the readable name drops a leading U+FEFF.
            const QString text = path_text::join_local_path(place.text, path_text::local_text(name));
            if (!readables[i].valid) {
                if (taken.contains(readable)) {
                    skip(text, kNameTaken);
                    continue;
                }
                taken.insert(readable);
            }
            visit({path_text::join_local_path(place.bytes, name), text, readable, index}, real, false, type);
        }
    }

    std::string top_;  // the real path of the chosen folder: links inside it may not lead out
    std::vector<FolderId> holding_;  // the folders that hold the place being walked, outermost first
    std::set<FolderId> chosen_;      // folders chosen (or whose contents were)
    std::set<FolderId> placed_;      // folders added where they lie, chosen ones among them
    std::set<FolderId> followed_;    // folders a link inside a chosen folder led to
};

}  // namespace

LocalWalk walk_local_paths(const QStringList& chosen_paths)
{
    Walker walker;
    for (const QString& path : chosen_paths) walker.visit_chosen(path);
    return walker.result;
}

LocalWalk walk_folder_contents(const QString& folder)
{
    Walker walker;
    walker.visit_contents_of(folder);
    return walker.result;
}

QString skipped_entries_text(const QList<SkippedEntry>& skipped)
{
    constexpr qsizetype kShown = 20;
    QString text = QStringLiteral("These entries were not added:\n");
    for (qsizetype i = 0; i < skipped.size() && i < kShown; ++i)
        text += QStringLiteral("\n- ") + entry_names::printable(skipped[i].path) + QStringLiteral(": ") + skipped[i].reason;
    if (skipped.size() > kShown) text += QStringLiteral("\n... and %1 more").arg(skipped.size() - kShown);
    return text;
}

QString skipped_entry_line(const SkippedEntry& skipped)
{
    return QStringLiteral("Not added: ") + entry_names::printable(skipped.path) + QStringLiteral(": ") + skipped.reason;
}
