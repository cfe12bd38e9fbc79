// A small IPv4 TCP socket for the single-instance guard: every wait is
// bounded, writes never raise SIGPIPE, and the descriptor is closed when the
// object goes away. Failures throw SocketError with the system's text.
#pragma once

#include <QString>

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>

class SocketError : public std::runtime_error {
public:
    SocketError(const std::string& text, int code) : std::runtime_error(text), code_(code) {}
    int code() const { return code_; }  // errno, or 0

    static SocketError from_errno(int code);

private:
    int code_;
};

class Socket {
public:
    using Timeout = std::chrono::milliseconds;

    // A new IPv4 stream socket, closed on exec.
    static Socket new_tcp();
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket();
    Socket(Socket&& other) noexcept;
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool is_open() const { return fd_ >= 0; }
    void close();
    // Ends both directions; on a listening socket it stops listening at once
    // and ends a wait in accept() on another thread. Errors are ignored.
    void shutdown();

    // Client side.
    void connect(const QString& host, int port, Timeout timeout);
    void send_all(std::string_view bytes);
    // One read of at most max_bytes; empty when the peer closed. Each wait
    // ends after the timeout given to set_io_timeout.
    std::string receive_once(std::size_t max_bytes);
    void set_io_timeout(Timeout timeout);

    // Server side. The address must be a loopback address.
    void set_reuse_address();
    void bind_loopback(const QString& host, int port);
    void listen(int backlog);
    // Waits for the next connection. Throws SocketError; a failure that
    // belongs to one connection only has is_connection_failure() true.
    Socket accept();

private:
    int fd_ = -1;
};

// True for accept() errors that concern the one pending connection (it was
// reset or aborted before it could be taken), not the listening socket.
bool is_connection_failure(const SocketError& error);
