// Loaded with LD_PRELOAD into a program under test, makes its disk behave
// like a network file system (NFS, or FUSE without rename2):
// - renameat2 takes no flags: any flag fails with EINVAL (a plain rename,
//   without flags, goes through);
// - unnamed temporary files (O_TMPFILE) are refused with EOPNOTSUPP, unless
//   VARDEX_NETWORK_DISK_UNNAMED_FILES=1 (as on a FUSE disk that has them);
// - VARDEX_CLOSE_FAILS_AT_SIZE=N: closing a file open for writing whose size
//   is N bytes closes it and then fails with EIO, as NFS reports there a
//   write that the server refused;
// - VARDEX_NETWORK_DISK_INTERRUPT_AT_PLACING=N: the N-th rename of a hidden
//   name ".vardex-*" to another name (a file or a folder made ahead taking
//   its name) first sends SIGINT to the process and waits 10 ms, so that the
//   interrupt is handled while files filled ahead are being placed
//   (SIGTERM with VARDEX_NETWORK_DISK_INTERRUPT_SIGNAL=TERM);
// - VARDEX_NETWORK_DISK_REPORT=FILE: when the program ends, FILE gets how
//   often a rename flag and an unnamed file were refused, and how many
//   hidden folders ".vardex-*" were removed, one "what: count" a line.
// It may be loaded together with slow_storage (both in LD_PRELOAD).
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "ReplacedOpen.h"

namespace {

std::atomic<int> refused_rename_flags{0};
std::atomic<int> refused_unnamed_files{0};
std::atomic<int> removed_hidden_folders{0};

__attribute__((destructor)) void report()
{
    const char* path = std::getenv("VARDEX_NETWORK_DISK_REPORT");
    if (!path) return;
    if (std::FILE* out = std::fopen(path, "w")) {
        std::fprintf(out, "refused rename flags: %d\nrefused unnamed files: %d\nremoved hidden folders: %d\n",
                     refused_rename_flags.load(), refused_unnamed_files.load(), removed_hidden_folders.load());
        std::fclose(out);
    }
}

bool is_hidden_temporary(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return std::strncmp(slash ? slash + 1 : path, ".vardex-", 8) == 0;
}

int interrupting_placing()
{
    static const int placing = [] {
        const char* text = std::getenv("VARDEX_NETWORK_DISK_INTERRUPT_AT_PLACING");
        return text ? std::atoi(text) : 0;
    }();
    return placing;
}

// Sends SIGINT at the placing asked for, and lets the handler begin.
void interrupt_when_asked(const char* from, const char* to)
{
    static std::atomic<int> placings{0};
    if (interrupting_placing() <= 0 || !is_hidden_temporary(from) || is_hidden_temporary(to)) return;
    if (++placings != interrupting_placing()) return;
    const char* signal = std::getenv("VARDEX_NETWORK_DISK_INTERRUPT_SIGNAL");
    ::kill(::getpid(), signal && std::strcmp(signal, "TERM") == 0 ? SIGTERM : SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

long long failing_size()
{
    static const long long size = [] {
        const char* text = std::getenv("VARDEX_CLOSE_FAILS_AT_SIZE");
        return text ? std::atoll(text) : -1LL;
    }();
    return size;
}

// Whether closing `fd` is to fail: a regular file open for writing, of the size asked for.
bool close_fails(int fd)
{
    if (failing_size() < 0) return false;
    const int flags = ::fcntl(fd, F_GETFL);
    struct stat status {};
    return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
           status.st_size == failing_size();
}

}  // namespace

bool preload::refuses_unnamed_file()
{
    static const bool offered = std::getenv("VARDEX_NETWORK_DISK_UNNAMED_FILES") != nullptr;
    if (offered) return false;
    ++refused_unnamed_files;
    return true;
}

extern "C" {

int renameat2(int old_folder, const char* old_name, int new_folder, const char* new_name, unsigned flags)
{
    static const auto real = preload::next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    if (flags != 0) {
        ++refused_rename_flags;
        errno = EINVAL;
        return -1;
    }
    return real(old_folder, old_name, new_folder, new_name, 0);
}

int renameat(int old_folder, const char* old_name, int new_folder, const char* new_name)
{
    static const auto real = preload::next<int (*)(int, const char*, int, const char*)>("renameat");
    interrupt_when_asked(old_name, new_name);
    return real(old_folder, old_name, new_folder, new_name);
}

int unlinkat(int folder, const char* path, int flags)
{
    static const auto real = preload::next<int (*)(int, const char*, int)>("unlinkat");
    const int result = real(folder, path, flags);
    if (result == 0 && (flags & AT_REMOVEDIR) && is_hidden_temporary(path)) ++removed_hidden_folders;
    return result;
}

int close(int fd)
{
    static const auto real = preload::next<int (*)(int)>("close");
    const bool fails = close_fails(fd);
    const int result = real(fd);
    if (result != 0 || !fails) return result;
    errno = EIO;
    return -1;
}

}  // extern "C"
