/*
 * Wraps an IPv4 TCP descriptor in an object that owns it, and throws the failures it reports as
 * SocketError with an errno code. A client calls new_tcp(), connect(), then send_all() and
 * receive_once(); a server calls new_tcp(), set_reuse_address(), bind_loopback(), listen() and
 * accept(). A closed or moved-from socket holds -1. Waits that run out of time appear as
 * ETIMEDOUT.
 */
#include "app/instance/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

#if defined(MSG_NOSIGNAL)
// Sending to a peer that has gone raises SIGPIPE, which by default ends the process; with this
// flag send() fails with EPIPE instead.
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;  // SO_NOSIGPIPE is set on the socket instead
#endif

void forbid_sigpipe([[maybe_unused]] int fd)
{
#if defined(SO_NOSIGPIPE)
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
}

int new_stream_socket()
{
#if defined(SOCK_CLOEXEC)
    // Setting close-on-exec in the same call leaves no moment in which a program started by
    // another thread could inherit the descriptor and keep the port in use.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
#else
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd >= 0) fcntl(fd, F_SETFD, FD_CLOEXEC);
#endif
    if (fd < 0) throw SocketError::from_errno(errno);
    forbid_sigpipe(fd);
    return fd;
}

sockaddr_in ipv4_address(const QString& host, int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    // inet_pton() takes numeric addresses only, so a name such as "localhost" ends here with
    // EINVAL. The range test also catches ports that the cast above has wrapped, such as 65536 to
    // 0.
    if (port < 0 || port > 65535 || inet_pton(AF_INET, host.toLatin1().constData(), &address.sin_addr) != 1) {
        throw SocketError("invalid address " + host.toStdString() + ":" + std::to_string(port), EINVAL);
    }
    return address;
}

void set_nonblocking(int fd, bool on)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) throw SocketError::from_errno(errno);
    if (fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) < 0) throw SocketError::from_errno(errno);
}

timeval to_timeval(Socket::Timeout timeout)
{
    timeval value{};
    value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    // The rest below a second, in microseconds: 1500 ms becomes 1 s and 500000 us.
    value.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    return value;
}

SocketError timed_out()
{
    return SocketError("timed out", ETIMEDOUT);
}

}  // namespace

SocketError SocketError::from_errno(int code)
{
    return SocketError(std::strerror(code), code);
}

Socket Socket::new_tcp()
{
    return Socket(new_stream_socket());
}

Socket::~Socket()
{
    close();
}

// Leaves -1 behind, so just one of the two objects closes the descriptor.
Socket::Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Socket& Socket::operator=(Socket&& other) noexcept
{
    // Without this test a self-move would close the descriptor it is meant to keep.
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void Socket::close()
{
    if (fd_ >= 0) ::close(fd_);
    // Makes a second close() do nothing; the old number may by then belong to another file.
    fd_ = -1;
}

void Socket::shutdown()
{
    // Ends traffic but keeps the descriptor open, so its number can't be reused while another
    // thread is still in a call on it.
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void Socket::connect(const QString& host, int port, Timeout timeout)
{
    const sockaddr_in address = ipv4_address(host, port);
    // Non-blocking, so that poll() below bounds the wait by `timeout` and not by the system's own,
    // often much longer, limit.
    set_nonblocking(fd_, true);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS) throw SocketError::from_errno(errno);
        pollfd waiting{fd_, POLLOUT, 0};
        int ready = 0;
        do {
            ready = ::poll(&waiting, 1, static_cast<int>(timeout.count()));
        } while (ready < 0 && errno == EINTR);
        if (ready < 0) throw SocketError::from_errno(errno);
        if (ready == 0) throw timed_out();
        // poll() also returns when the attempt has failed. SO_ERROR holds the outcome, such as the
        // ECONNREFUSED that check_instance_running() looks for.
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) throw SocketError::from_errno(errno);
        if (error != 0) throw SocketError::from_errno(error);
    }
    // Back to blocking mode, in which the send and receive limits set next take effect.
    set_nonblocking(fd_, false);
    set_io_timeout(timeout);
}

void Socket::set_io_timeout(Timeout timeout)
{
    const timeval value = to_timeval(timeout);
    if (setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) != 0 ||
        setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value) != 0) {
        throw SocketError::from_errno(errno);
    }
}

void Socket::send_all(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), kSendFlags);
        if (sent < 0) {
            if (errno == EINTR) continue;
            // On a blocking socket these codes mean that the time limit ran out.
            if (errno == EAGAIN || errno == EWOULDBLOCK) throw timed_out();
            throw SocketError::from_errno(errno);
        }
        // send() may take only part of the bytes; the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

std::string Socket::receive_once(std::size_t max_bytes)
{
    std::string buffer(max_bytes, '\0');
    for (;;) {
        const ssize_t received = ::recv(fd_, buffer.data(), buffer.size(), 0);
        if (received >= 0) {
            // Zero bytes means the peer closed its side, and gives an empty string, not an error.
            // max_bytes must be above zero, or every read would look like that.
            buffer.resize(static_cast<std::size_t>(received));
            return buffer;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) throw timed_out();
        throw SocketError::from_errno(errno);
    }
}

void Socket::set_reuse_address()
{
    const int on = 1;
    if (setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) throw SocketError::from_errno(errno);
}

void Socket::bind_loopback(const QString& host, int port)
{
    const sockaddr_in address = ipv4_address(host, port);
    if ((ntohl(address.sin_addr.s_addr) >> 24) != 127) {
        throw SocketError("refusing to listen on " + host.toStdString() + ": not a loopback address", EADDRNOTAVAIL);
    }
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw SocketError::from_errno(errno);
    }
}

void Socket::listen(int backlog)
{
    if (::listen(fd_, backlog) != 0) throw SocketError::from_errno(errno);
}

Socket Socket::accept()
{
    for (;;) {
#if defined(__linux__)
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
#else
        const int fd = ::accept(fd_, nullptr, nullptr);
        if (fd >= 0) fcntl(fd, F_SETFD, FD_CLOEXEC);
#endif
        if (fd >= 0) {
            forbid_sigpipe(fd);
            return Socket(fd);
        }
        // A signal only restarts the wait. Every other error goes to the caller, which sorts it
        // with is_connection_failure().
        if (errno != EINTR) throw SocketError::from_errno(errno);
    }
}

bool is_connection_failure(const SocketError& error)
{
    // With these codes the incoming connection or its network failed while the listening socket
    // stays usable; Linux reports such pending errors through accept(). Others, such as EMFILE or
    // the EINVAL that follows a shutdown, give false.
    switch (error.code()) {
    case ECONNABORTED:
    case ECONNRESET:
    case EPROTO:
    case ENETDOWN:
    case ENETUNREACH:
    case EHOSTUNREACH:
    case EHOSTDOWN:
    case ENOPROTOOPT:
    case EOPNOTSUPP:
#if defined(ENONET)
    case ENONET:
#endif
        return true;
    default:
        return false;
    }
}
