// What an interrupted save or extraction leaves behind is removed: when
// SIGINT or SIGTERM ends the program, the running saves and extractions are
// stopped first (their stop flags set) and given a moment to let go of what
// they made, then the temporary folder of a running save, the partial image
// beside its output and the hidden temporary files of an extraction that are
// left go, then the signal takes its default course (the user's files are
// safe already: each is replaced only by a complete one). A repeated
// signal while that runs changes nothing of it.
//
// The paths are written down before they exist (a temporary folder, whose
// name comes with it, as one step with its making), so the signal handler
// only reads prepared names and uses system calls that are safe there.
#pragma once

#include <atomic>
#include <string>

namespace interrupt_cleanup {

// Installs the handlers of SIGINT and SIGTERM; the editor and the headless
// driver call it once at start. Harmless when called again.
void install_handlers();

// Keeps one path to remove while it lives: a file, or a folder with all its
// contents. Paths that do not fit the handler's table are not kept.
class Registration {
public:
    Registration() = default;
    Registration(const std::string& path, bool is_folder);
    ~Registration();
    Registration(Registration&& other) noexcept;
    Registration& operator=(Registration&& other) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

    // Stops keeping the path (it is gone, or it is the user's now).
    void release();

private:
    friend std::string make_kept_folder(std::string path_template, Registration& kept);
    explicit Registration(int slot) : slot_(slot) {}

    int slot_ = -1;
};

// Makes a new folder, open to this user only, from a mkdtemp() template
// ("…/name_XXXXXX") and keeps it in `kept`: an interrupt comes either before
// the folder exists or once it is kept, never in between. Returns its path;
// throws std::system_error when the folder cannot be made.
std::string make_kept_folder(std::string path_template, Registration& kept);

// Keeps a running save's or extraction's stop flag while it lives: an
// interrupt sets it before it removes anything, so that the work that goes on
// beside the handler stops: a save never puts its image in the place of the
// user's file, an extraction places nothing more and reports no failure for
// a temporary taken away under it.
class StopFlag {
public:
    explicit StopFlag(std::atomic<bool>* flag);
    ~StopFlag();
    StopFlag(const StopFlag&) = delete;
    StopFlag& operator=(const StopFlag&) = delete;

private:
    int slot_ = -1;
};

// For isolib::TransferControl::temporary_file: keeps the temporary file of a
// write from the moment it is named until it is gone or has become the output.
// Once an interrupt is being handled, naming a new one throws
// isolib::OperationCancelled: nothing new is made.
void track_temporary_file(const std::string& path, bool exists);
// The same for a temporary folder, removed with all it holds.
void track_temporary_folder(const std::string& path, bool exists);

}  // namespace interrupt_cleanup
