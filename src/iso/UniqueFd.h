// An owned file descriptor, closed when it goes.
#pragma once

namespace safe_files {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd();
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    int release();
    // Closes it now; whether the system took everything written through it
    // (a network file system reports a failed write only here): 0, or the
    // error.
    int close();

private:
    int fd_ = -1;
};

}  // namespace safe_files
