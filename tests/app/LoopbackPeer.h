// Plain POSIX loopback sockets for tests: a peer that is not the program.
#pragma once

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

namespace loopback {

inline sockaddr_in address(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A listening socket on 127.0.0.1 (port 0: any free port). -1 on failure.
inline int listen_on(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in a = address(port);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

inline int port_of(int fd)
{
    sockaddr_in a{};
    socklen_t length = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    return ntohs(a.sin_port);
}

// A port that nothing listens on right now.
inline int free_port()
{
    const int fd = listen_on(0);
    const int port = port_of(fd);
    close(fd);
    return port;
}

inline int connect_to(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = address(port);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

inline void send_text(int fd, const std::string& bytes)
{
    if (!bytes.empty()) send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

// Everything the other side sends until it closes (a reset counts as a
// close), or until `limit` passes without news.
inline std::string read_to_end(int fd, std::chrono::milliseconds limit = std::chrono::milliseconds(3000))
{
    std::string all;
    char buffer[2048];
    for (;;) {
        pollfd waiting{fd, POLLIN, 0};
        if (poll(&waiting, 1, static_cast<int>(limit.count())) <= 0) return all + "<no end>";
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) return all;
        all.append(buffer, static_cast<std::size_t>(got));
    }
}

// Closes with a reset instead of an orderly end.
inline void reset(int fd)
{
    const linger hard{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(fd);
}

// A listener on 127.0.0.1:port that belongs to another user (uid and gid
// 65534, "nobody"): a child process that drops to that user before it makes
// its socket, then answers "ACK" to anything and reports each request as
// "[request]". Only root can make one; ready() is false otherwise.
class ForeignUserListener {
public:
    static constexpr uid_t kUid = 65534;

    explicit ForeignUserListener(int port)
    {
        if (geteuid() != 0 || pipe(ready_) != 0) return;
        if (pipe(requests_) != 0) return;
        pid_ = fork();
        if (pid_ == 0) serve(port);  // never returns
        close(ready_[1]);
        close(requests_[1]);
        pollfd waiting{ready_[0], POLLIN, 0};
        char byte = 0;
        ready_now_ = poll(&waiting, 1, 5000) == 1 && read(ready_[0], &byte, 1) == 1 && byte == 'R';
    }
    ~ForeignUserListener() { stop(); }
    ForeignUserListener(const ForeignUserListener&) = delete;
    ForeignUserListener& operator=(const ForeignUserListener&) = delete;

    bool ready() const { return ready_now_; }

    // Ends the listener; what it was sent, one "[...]" per connection.
    std::string stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
            char buffer[4096];
            ssize_t got = 0;
            while ((got = read(requests_[0], buffer, sizeof buffer)) > 0) seen_.append(buffer, std::size_t(got));
            close(requests_[0]);
            close(ready_[0]);
        }
        return seen_;
    }

private:
    // In the child: system calls only.
    [[noreturn]] void serve(int port)
    {
        close(ready_[0]);
        close(requests_[0]);
        if (setgroups(0, nullptr) != 0 || setgid(kUid) != 0 || setuid(kUid) != 0) _exit(1);
        const int fd = listen_on(port);
        if (fd < 0) _exit(1);
        if (write(ready_[1], "R", 1) != 1) _exit(1);
        for (;;) {
            const int connection = accept(fd, nullptr, nullptr);
            if (connection < 0) continue;
            char request[1024];
            const ssize_t got = recv(connection, request, sizeof request, 0);
            send(connection, "ACK", 3, MSG_NOSIGNAL);
            [[maybe_unused]] ssize_t written = write(requests_[1], "[", 1);
            if (got > 0) written = write(requests_[1], request, std::size_t(got));
            written = write(requests_[1], "]", 1);
            close(connection);
        }
    }

    int ready_[2] = {-1, -1};
    int requests_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool ready_now_ = false;
    std::string seen_;
};

}  // namespace loopback
