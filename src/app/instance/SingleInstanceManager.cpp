#include "app/instance/SingleInstanceManager.h"

#include "app/Logger.h"
#include "app/instance/ListenerOwner.h"
#include "app/platform/WindowFront.h"

#include <unistd.h>

#include <cerrno>

namespace {

constexpr std::size_t kMaxMessage = 1024;
constexpr int kBacklog = 1;

QString text_of(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

}  // namespace

SingleInstanceManager::SingleInstanceManager(SingleInstanceOptions options)
    : options_(std::move(options)), logger_(get_logger(QStringLiteral("__main__.SingleInstanceManager")))
{
    if (!options_.front_command) options_.front_command = platform::bring_to_front;
}

bool SingleInstanceManager::check_instance_running()
{
    try {
        Socket probe = Socket::new_tcp();
        probe.connect(options_.host, options_.port, options_.io_timeout);
        return true;
    } catch (const SocketError& error) {
        if (error.code() != ECONNREFUSED) logger_.error(QStringLiteral("Instance check failed: ") + text_of(error));
        return false;
    }
}

bool SingleInstanceManager::instance_belongs_to_user()
{
    const ListenerCheck check = check_loopback_listener(getuid(), options_.port);
    if (!check.own) {
        logger_.warning(QStringLiteral("The program on port %1 is not an instance of this user (%2); "
                                       "it is not asked to come to the front")
                            .arg(options_.port)
                            .arg(check.reason));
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
        return answer == Predefined::SINGLE_INSTANCE_ACK_CMD;
    } catch (const SocketError& error) {
        logger_.error(QStringLiteral("Failed to activate existing instance: ") + text_of(error));
        return false;
    }
}

std::shared_ptr<Socket> SingleInstanceManager::create_socket_lock()
{
    try {
        auto lock = std::make_shared<Socket>(Socket::new_tcp());
        lock->set_reuse_address();
        lock->bind_loopback(options_.host, options_.port);
        lock->listen(kBacklog);
        return lock;
    } catch (const SocketError& error) {
        logger_.error(QStringLiteral("Socket creation failed: ") + text_of(error));
        return nullptr;
    }
}

bool SingleInstanceManager::start_socket_listener()
{
    if (!socket_lock) return false;
    std::thread thread(&SingleInstanceManager::socket_listener, socket_lock, options_, std::ref(logger_));
    listener_thread = thread.get_id();
    thread.detach();
    return true;
}

bool SingleInstanceManager::bring_to_front()
{
    return options_.front_command();
}

void SingleInstanceManager::serve_connection(Socket& connection, const SingleInstanceOptions& options,
                                             Logger& logger)
{
    connection.set_io_timeout(options.io_timeout);
    const std::string request = connection.receive_once(kMaxMessage);
    if (request != Predefined::SINGLE_INSTANCE_ACTIVATE_CMD) return;

    if (options.front_command()) {
        logger.info(QStringLiteral("Successfully brought window to foreground"));
    } else {
        logger.warning(QStringLiteral("Failed to bring window to foreground"));
    }
    connection.send_all(Predefined::SINGLE_INSTANCE_ACK_CMD);
}

void SingleInstanceManager::socket_listener(std::shared_ptr<Socket> lock, SingleInstanceOptions options,
                                            Logger& logger)
{
    try {
        for (;;) {
            std::optional<Socket> connection;  // closed at the end of each round
            try {
                connection.emplace(lock->accept());
                serve_connection(*connection, options, logger);
            } catch (const SocketError& error) {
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
        logger.error(QStringLiteral("Socket listener error: ") + text_of(error));
    } catch (...) {
        logger.error(QStringLiteral("Socket listener error: unknown error"));
    }
    lock->close();
}
