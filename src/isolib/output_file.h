// The file a write goes to: a temporary file beside the output, which takes
// the output's place only once it is complete, so that a failed or stopped
// write leaves the output as it was.
//
// The new file keeps what the old one was: its permission bits (never the
// set-user-ID and set-group-ID bits), and its owner and group where the
// process may set them. Only a regular file is replaced, and a symbolic link
// on the output path is followed only where the kernel's guard for shared
// folders would follow it (isolib/output_target.h); the file a link at the
// end leads to is replaced and the link stays a link. The output's folder is
// found once and held open: the old file is looked at, and replaced, in that
// folder by name, never through the path again.
#pragma once

#include "isolib/isolib.h"
#include "isolib/path_walk.h"

#include <string>

namespace isolib {

class OutputFile {
public:
    // Makes the temporary file. control.temporary_file hears of its name
    // before it exists and again once it is gone.
    OutputFile(const std::string& output_path, const TransferControl& control);
    // Removes the temporary file unless it has become the output.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    int fd() const { return fd_; }

    // Gives the file the old output's mode and owner and puts it in the
    // output's place. A stop seen here still leaves the old output; from the
    // rename on, the write is done and no stop can undo it.
    void commit();

    // Throws "<what> <output path>: <reason of err>".
    [[noreturn]] void fail(const std::string& what, int err) const;

private:
    void forget_temporary_file();
    // Looks at what stands at the output's name in its folder, a link as
    // itself; false when nothing does.
    bool look_at_output(struct stat& status) const;

    const TransferControl& control_;
    std::string output_;     // the output path as given, named in failures
    std::string target_;     // the file that is replaced: the output, its links followed
    OwnedFd folder_;         // the folder that holds it
    std::string name_;       // its name in that folder
    std::string temporary_;  // the temporary file's name in that folder
    std::string path_;       // the temporary file's path, as the hook hears it
    int fd_ = -1;
    bool replaces_existing_ = false;
    bool committed_ = false;
    bool in_memory_ = false;  // fuzz builds: the write goes into memory
};

// The name a temporary file beside `file_name` gets: the name and `suffix`,
// the name cut (on a character boundary) so that the whole fits `max_bytes`.
std::string temporary_name_for(const std::string& file_name, const std::string& suffix, std::size_t max_bytes);

}  // namespace isolib
