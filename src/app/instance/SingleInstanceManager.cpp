/*
 * Uses a listening TCP port as the lock that marks a running instance, and the same port to ask
 * that instance to come to the front. A start can probe the port, check who owns the listener and
 * send the request; to become the running instance it binds the port, keeps the socket in
 * socket_lock and starts the listener. The listener thread is detached and holds its own share of
 * the socket and stop state and a copy of the options, so it can outlive the manager.
 * ListenerStop's mutex keeps shutdown and close of the shared socket apart.
 */
#include "app/instance/SingleInstanceManager.h"

#include "app/Logger.h"
#include "app/instance/ListenerOwner.h"
#include "app/platform/WindowFront.h"

#include <unistd.h>

#include <cerrno>

namespace {

constexpr std::size_t kMaxMessage = 1024;
constexpr int kBacklog = 1;
constexpr std::chrono::milliseconds kPortRetryInterval{50};

QString text_of(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

}  // namespace

SingleInstanceManager::SingleInstanceManager(SingleInstanceOptions options)
    : options_(std::move(options)), logger_(get_logger(QStringLiteral("__main__.SingleInstanceManager")))
{
    // Filled in before the options are copied for the listener thread; calling an empty function
    // there would throw.
    if (!options_.front_command) options_.front_command = platform::bring_to_front;
}

bool SingleInstanceManager::check_instance_running()
{
    try {
        Socket probe = Socket::new_tcp();
        // The probe sends nothing and closes on return. The listener then reads an empty message
        // and drops the connection unanswered.
        probe.connect(options_.host, options_.port, options_.io_timeout);
        return true;
    } catch (const SocketError& error) {
        // A refused connection is the normal sign that no instance runs, so it isn't logged. Other
        // failures, a timeout included, are logged but also count as not running.
        if (error.code() != ECONNREFUSED) logger_.error(QStringLiteral("Instance check failed: ") + text_of(error));
        return false;
    }
}

bool SingleInstanceManager::instance_belongs_to_user()
{
    const ListenerCheck check = check_loopback_listener(getuid(), options_.port);
    if (!check.own) {
        refusal_text = QStringLiteral("The program on port %1 is not an instance of this user (%2); "
                                      "it is not asked to come to the front")
                           .arg(options_.port)
                           .arg(check.reason);
        logger_.warning(refusal_text);
    }
    return check.own;
}

bool SingleInstanceManager::activate_existing_instance()
{
    try {
        Socket connection = Socket::new_tcp();
        connection.connect(options_.host, options_.port, options_.io_timeout);
        connection.send_all(Predefined::SINGLE_INSTANCE_ACTIVATE_CMD);
        const std::string answer = connection.receive_once(kMaxMessage);
        // A listener that closes without answering gives an empty string, so the result is false
        // with nothing logged.
        return answer == Predefined::SINGLE_INSTANCE_ACK_CMD;
    } catch (const SocketError& error) {
        logger_.error(QStringLiteral("Failed to activate existing instance: ") + text_of(error));
        return false;
    }
}

std::shared_ptr<Socket> SingleInstanceManager::bound_lock() const
{
    auto lock = std::make_shared<Socket>(Socket::new_tcp());
    // Has to precede the bind: connections of an earlier instance still winding down could
    // otherwise make the port count as in use.
    lock->set_reuse_address();
    lock->bind_loopback(options_.host, options_.port);
    lock->listen(kBacklog);
    return lock;
}

std::shared_ptr<Socket> SingleInstanceManager::create_socket_lock()
{
    try {
        return bound_lock();
    } catch (const SocketError& error) {
        logger_.error(QStringLiteral("Socket creation failed: ") + text_of(error));
        return nullptr;
    }
}

std::shared_ptr<Socket> SingleInstanceManager::create_socket_lock_when_free()
{
    const auto deadline = std::chrono::steady_clock::now() + options_.port_release_wait;
    for (;;) {
        try {
            return bound_lock();
        } catch (const SocketError& error) {
            // Only a port in use is worth waiting for; any other error ends the attempts at once.
            // The deadline is tested after a failure, so there is at least one try even with no
            // wait. With 3000 ms and pauses of 50 ms there are about 60.
            if (error.code() == EADDRINUSE && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(kPortRetryInterval);
                continue;
            }
            logger_.error(QStringLiteral("Socket creation failed: ") + text_of(error));
            return nullptr;
        }
    }
}

bool SingleInstanceManager::start_socket_listener()
{
    if (!socket_lock) return false;
    // The thread gets copies of its arguments. Only the logger goes by reference, which holds
    // because get_logger()'s loggers last as long as the process.
    std::thread thread(&SingleInstanceManager::socket_listener, socket_lock, stop_, options_, std::ref(logger_));
    // Read before detach(), after which the thread object no longer has the id.
    listener_thread = thread.get_id();
    thread.detach();
    return true;
}

void SingleInstanceManager::stop_listening()
{
    if (socket_lock) stop_->request(*socket_lock);
}

void SingleInstanceManager::ListenerStop::request(Socket& lock)
{
    const std::lock_guard guard(mutex_);
    // Set before the shutdown that makes accept() fail, so the listener sees a requested stop and
    // ends without logging an error.
    requested_ = true;
    lock.shutdown();
}

bool SingleInstanceManager::ListenerStop::requested() const
{
    const std::lock_guard guard(mutex_);
    return requested_;
}

void SingleInstanceManager::ListenerStop::close(Socket& lock)
{
    // Shares the mutex with request(), so a shutdown can't hit a descriptor number that was closed
    // and given out again. A request after the close finds no descriptor and does nothing more
    // than set the flag.
    const std::lock_guard guard(mutex_);
    lock.close();
}

bool SingleInstanceManager::bring_to_front()
{
    return options_.front_command();
}

void SingleInstanceManager::serve_connection(Socket& connection, const ListenerStop& stop,
                                             const SingleInstanceOptions& options, Logger& logger)
{
    // Connections are served one at a time, so without a limit one silent peer would hold up all
    // later requests.
    connection.set_io_timeout(options.io_timeout);
    const std::string request = connection.receive_once(kMaxMessage);
    if (request != Predefined::SINGLE_INSTANCE_ACTIVATE_CMD || stop.requested()) return;

    if (options.front_command()) {
        logger.info(QStringLiteral("Successfully brought window to foreground"));
    } else {
        logger.warning(QStringLiteral("Failed to bring window to foreground"));
    }
    // A window that closed meanwhile cannot come forward: the launch that
    // asked, unanswered, starts its own.
    if (stop.requested()) return;
    connection.send_all(Predefined::SINGLE_INSTANCE_ACK_CMD);
}

void SingleInstanceManager::socket_listener(std::shared_ptr<Socket> lock, std::shared_ptr<ListenerStop> stop,
                                            SingleInstanceOptions options, Logger& logger)
{
    try {
        for (;;) {
            std::optional<Socket> connection;  // closed at the end of each round
            try {
                connection.emplace(lock->accept());
                serve_connection(*connection, *stop, options, logger);
            } catch (const SocketError& error) {
                if (stop->requested()) break;
                // One peer's failure (reset, silence, a short exchange) ends
                // only its own connection.
                if (connection || is_connection_failure(error)) {
                    logger.warning(QStringLiteral("Single-instance connection failed: ") + text_of(error));
                    continue;
                }
                throw;
            }
        }
    } catch (const std::exception& error) {
        if (!stop->requested()) logger.error(QStringLiteral("Socket listener error: ") + text_of(error));
    } catch (...) {
        // An exception that left the thread's function would end the process, so unknown types are
        // caught too. One thrown by the front command also lands in these outer handlers and ends
        // the listener.
        if (!stop->requested()) logger.error(QStringLiteral("Socket listener error: unknown error"));
    }
    // Reached however the loop ends, so the port is freed even after an error.
    stop->close(*lock);
}
