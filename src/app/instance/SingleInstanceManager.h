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
#pragma once

#include "app/Predefined.h"
#include "app/instance/Socket.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

class Logger;

struct SingleInstanceOptions {
    QString host = Predefined::SINGLE_INSTANCE_HOST;
    int port = Predefined::SINGLE_INSTANCE_PORT;
    std::chrono::milliseconds io_timeout{5000};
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
    // (on Linux; elsewhere always). False is logged: such a listener is not
    // asked to come to the front.
    bool instance_belongs_to_user();
    // True when the running instance answered exactly "ACK".
    bool activate_existing_instance();
    // The bound, listening lock socket; null on failure (logged).
    std::shared_ptr<Socket> create_socket_lock();
    // False when socket_lock is unset; true once the listener thread runs.
    bool start_socket_listener();
    // Runs the front command; true once it ran.
    bool bring_to_front();

    // Set by start-up from create_socket_lock(); closed by the listener when
    // it ends.
    std::shared_ptr<Socket> socket_lock;
    // The listener thread, once started. It is never joined: it ends with the
    // process, or at the first failure of the lock socket.
    std::optional<std::thread::id> listener_thread;

private:
    // The body of the listener thread. It keeps what it uses alive itself, so
    // it never depends on the manager.
    static void socket_listener(std::shared_ptr<Socket> lock, SingleInstanceOptions options, Logger& logger);
    static void serve_connection(Socket& connection, const SingleInstanceOptions& options, Logger& logger);

    SingleInstanceOptions options_;
    Logger& logger_;
};
