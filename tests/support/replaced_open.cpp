/*
 * Stands in front of open, open64, openat and openat64, so that requests for an unnamed temporary
 * file can be made to fail with EOPNOTSUPP. Each exported function gets the real one through
 * preload::next on its first call, keeps it in a static, and passes its variadic arguments to a
 * shared helper. The helper first decides on refusal, then forwards the call with or without a
 * mode.
 */
#include <fcntl.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdarg>

#include "ReplacedOpen.h"

namespace {

using Open = int (*)(const char*, int, ...);
using OpenAt = int (*)(int, const char*, int, ...);

bool asks_unnamed(int flags)
{
#if defined(O_TMPFILE)
    // On Linux O_TMPFILE contains the O_DIRECTORY bit, so testing for any common bit would also
    // catch plain directory opens; all its bits must be set.
    return (flags & O_TMPFILE) == O_TMPFILE;
#else
    (void)flags;
    return false;
#endif
}

bool refused(int flags)
{
    if (!asks_unnamed(flags) || !preload::refuses_unnamed_file()) return false;
    errno = EOPNOTSUPP;
    return true;
}

// The mode that comes with O_CREAT or O_TMPFILE, and only then.
bool takes_mode(int flags) { return (flags & O_CREAT) || asks_unnamed(flags); }

int open_file(Open real, const char* path, int flags, va_list arguments)
{
    if (refused(flags)) return -1;
    // The mode is read only when the flags call for one, because va_arg on an argument the caller
    // never passed is undefined.
    return takes_mode(flags) ? real(path, flags, mode_t(va_arg(arguments, int))) : real(path, flags);
}

int open_file_at(OpenAt real, int folder, const char* path, int flags, va_list arguments)
{
    if (refused(flags)) return -1;
    return takes_mode(flags) ? real(folder, path, flags, mode_t(va_arg(arguments, int))) : real(folder, path, flags);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...)
{
    static const auto real = preload::next<Open>("open");
    va_list arguments;
    va_start(arguments, flags);
    const int fd = open_file(real, path, flags, arguments);
    va_end(arguments);
    return fd;
}

int open64(const char* path, int flags, ...)
{
    static const auto real = preload::next<Open>("open64");
    va_list arguments;
    va_start(arguments, flags);
    const int fd = open_file(real, path, flags, arguments);
    va_end(arguments);
    return fd;
}

int openat(int folder, const char* path, int flags, ...)
{
    static const auto real = preload::next<OpenAt>("openat");
    va_list arguments;
    va_start(arguments, flags);
    const int fd = open_file_at(real, folder, path, flags, arguments);
    va_end(arguments);
    return fd;
}

int openat64(int folder, const char* path, int flags, ...)
{
    static const auto real = preload::next<OpenAt>("openat64");
    va_list arguments;
    va_start(arguments, flags);
    const int fd = open_file_at(real, folder, path, flags, arguments);
    va_end(arguments);
    return fd;
}

}  // extern "C"
