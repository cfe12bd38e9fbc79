#include "iso/UniqueFd.h"

#include <unistd.h>

#include <cerrno>

namespace safe_files {

UniqueFd::~UniqueFd()
{
    if (fd_ >= 0) ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

int UniqueFd::release()
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

int UniqueFd::close()
{
    if (fd_ < 0) return EBADF;
    // The descriptor is gone whatever close says, EINTR included.
    return ::close(release()) == 0 ? 0 : errno;
}

}  // namespace safe_files
