// One instance per machine. The lock is a TCP port on the loopback address:
// the running instance listens on it from a thread of its own; a starting
// instance probes the port and, when something answers, asks the running one
// to come to the front.
//
// Protocol, one exchange per connection, no framing (a message is what one
// read of at most 1024 bytes returns, compared byte for byte):
//   starting instance: connect and close at once (the probe); then connect,
//   send "ACTIVATE", read the answer, close; only exactly "ACK" is success.
//   running instance: accept, read once; on exactly "ACTIVATE" bring the
//   window to the front and answer "ACK"; anything else is closed unanswered.
// Every wait on a socket ends after the I/O timeout. The port is open to
// every local program and every user: a starting instance asks only a
// listener of its own user to come to the front.
//
// A closing instance stops listening before anything else (stop_listening),
// so a launch meanwhile is never answered by an instance without a window;
// such a launch, unanswered, waits a moment for the port to come free and
// starts its own window.
#pragma once

#include "app/Predefined.h"
#include "app/instance/Socket.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class Logger;

struct SingleInstanceOptions {
    QString host = Predefined::SINGLE_INSTANCE_HOST;
    int port = Predefined::SINGLE_INSTANCE_PORT;
    std::chrono::milliseconds io_timeout{5000};
    // How long create_socket_lock_when_free() waits for a port in use.
    std::chrono::milliseconds port_release_wait{3000};
    // What an activation request runs on the listener thread; true once it
    // ran. Unset: the platform's front command.
    std::function<bool()> front_command;
};

class SingleInstanceManager {
public:
    explicit SingleInstanceManager(SingleInstanceOptions options = {});

    // True when a connection to the port was accepted.
    bool check_instance_running();
    // True when every program listening on the port is one of this user's
    // (on Linux; elsewhere always). False is logged, and the text kept in
    // refusal_text: such a listener is not asked to come to the front.
    bool instance_belongs_to_user();
    QString refusal_text;
    // True when the running instance answered exactly "ACK".
    bool activate_existing_instance();
    // The bound, listening lock socket; null on failure (logged).
    std::shared_ptr<Socket> create_socket_lock();
    // The same, trying again while the port is in use, for as long as
    // port_release_wait: a closing instance frees it in a moment. Only the
    // last failure is logged.
    std::shared_ptr<Socket> create_socket_lock_when_free();
    // False when socket_lock is unset; true once the listener thread runs.
    bool start_socket_listener();
    // Runs the front command; true once it ran.
    bool bring_to_front();
    // Stops answering at once: the port takes no more connections, a
    // request being served gets no answer, and the listener ends quietly
    // and frees the port. Call it when the window closes.
    void stop_listening();

    // Set by start-up from create_socket_lock(); closed by the listener when
    // it ends.
    std::shared_ptr<Socket> socket_lock;
    // The listener thread, once started. It is never joined: it ends with the
    // process, or at the first failure of the lock socket.
    std::optional<std::thread::id> listener_thread;

    // Shared by the manager and the listener thread: whether listening is
    // to stop, and the lock socket's shutdown and close, one at a time.
    class ListenerStop {
    public:
        void request(Socket& lock);
        bool requested() const;
        void close(Socket& lock);

    private:
        mutable std::mutex mutex_;
        bool requested_ = false;
    };

private:
    // The body of the listener thread. It keeps what it uses alive itself, so
    // it never depends on the manager.
    static void socket_listener(std::shared_ptr<Socket> lock, std::shared_ptr<ListenerStop> stop,
                                SingleInstanceOptions options, Logger& logger);
    static void serve_connection(Socket& connection, const ListenerStop& stop, const SingleInstanceOptions& options,
                                 Logger& logger);
    std::shared_ptr<Socket> bound_lock() const;

    SingleInstanceOptions options_;
    Logger& logger_;
    std::shared_ptr<ListenerStop> stop_ = std::make_shared<ListenerStop>();
};
