// The single-instance guard, byte for byte, against peers that are not the
// program: both sides of the protocol, silent and resetting peers, and the
// end of the listener.
#include "app/instance/ListenerOwner.h"
#include "app/instance/SingleInstanceManager.h"

#include "LoopbackPeer.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <future>
#include <system_error>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Drives the single-instance guard over real loopback sockets from both sides. RunningInstance
// runs the real listener and takes raw requests, while FakePeer plays a strange listener that the
// starting side connects to. Both sides get their settings from options_for, whose short time
// limit keeps silent peers cheap. Log output is checked through LogWatch, which reads the file
// named by g_log_file, so main has to set that name and XDG_STATE_HOME before the first test runs.
QString g_log_file;

// The log lines written from now on.
class LogWatch {
public:
    // Keeps the size of the log file as a starting point, and lines() skips that many bytes, so
    // records of earlier tests do not count. Create the watch before the action whose records are
    // wanted.
    LogWatch() : start_(read_file(g_log_file).size()) {}
    QStringList lines() const { return lines_of(read_file(g_log_file).mid(start_)); }
    bool contains(const QString& text) const
    {
        for (const QString& line : lines()) {
            if (line.contains(text)) return true;
        }
        return false;
    }

private:
    qsizetype start_;
};

SingleInstanceOptions options_for(int port)
{
    SingleInstanceOptions options;
    options.port = port;
    // Far below the 5 s default, so the tests that measure time can tell whether this setting is
    // obeyed.
    options.io_timeout = 300ms;
    // Succeeds without touching a window, so the tests need no desktop.
    options.front_command = [] { return true; };
    return options;
}

// A running instance on a free port whose front command counts its calls.
class RunningInstance {
public:
    // Takes the lock first and starts the listener second, because start_socket_listener returns
    // false while no lock is stored. A failure throws, so a test cannot go on with an instance
    // that does not serve.
    explicit RunningInstance(std::function<bool()> front = {}) : port_(loopback::free_port())
    {
        SingleInstanceOptions options = options_for(port_);
        // The calls are counted only when the test passes no command of its own; otherwise
        // fronts() stays 0. The counting lambda holds `this`, so the object must stay where it was
        // built.
        options.front_command = front ? std::move(front) : [this] {
            ++fronts_;
            return true;
        };
        manager_ = std::make_unique<SingleInstanceManager>(options);
        manager_->socket_lock = manager_->create_socket_lock();
        if (!manager_->start_socket_listener()) throw std::runtime_error("listener not started");
    }
    int port() const { return port_; }
    int fronts() const { return fronts_; }

    // Sends the request and returns all that comes back before the close.
    std::string exchange(const std::string& request) const
    {
        // The sending side stays open, so the read ends when the instance closes the connection.
        // With an empty request the instance hears nothing and closes after its 300 ms limit.
        const int fd = loopback::connect_to(port_);
        loopback::send_text(fd, request);
        std::string answer = loopback::read_to_end(fd);
        close(fd);
        return answer;
    }

private:
    int port_;
    // Atomic because the listener's thread raises it while the test's thread reads it.
    std::atomic<int> fronts_ = 0;
    // Declared last and so destroyed first: the counter that the manager's front command writes to
    // outlives the manager.
    std::unique_ptr<SingleInstanceManager> manager_;
};

TEST(SingleInstanceListener, AnswersOnlyAnExactActivateRequest)
{
    RunningInstance instance;
    struct Case {
        const char* name;
        std::string request;
        std::string answer;
    };
    // The cases share one instance, and the exact request comes last, which shows that the refused
    // ones left the listener serving. The longer message has 2008 bytes and begins with the
    // request, so comparing just the first eight bytes would answer it wrongly.
    const Case cases[] = {
        {"the probe: nothing sent", "", ""},
        {"with a line feed", "ACTIVATE\n", ""},
        {"lower case", "activate", ""},
        {"longer message", "ACTIVATE" + std::string(2000, 'x'), ""},
        {"exact request", "ACTIVATE", "ACK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(instance.exchange(c.request), c.answer);
    }
    EXPECT_EQ(instance.fronts(), 1);

    // A request split over two writes: the first read is short.
    const int fd = loopback::connect_to(instance.port());
    loopback::send_text(fd, "ACT");
    // Gives the listener time to read ACT alone. Without the pause both parts could arrive in one
    // read and match.
    std::this_thread::sleep_for(100ms);
    loopback::send_text(fd, "IVATE");
    EXPECT_EQ(loopback::read_to_end(fd), "");
    close(fd);

    EXPECT_EQ(instance.exchange("ACTIVATE"), "ACK");  // still serving
    EXPECT_EQ(instance.fronts(), 2);
}

TEST(SingleInstanceListener, SilentOrResettingPeersEndOnlyTheirOwnConnection)
{
    RunningInstance instance;
    const LogWatch log;

    // Connects before the request below, so the listener is busy with this peer and the request
    // has to wait its turn.
    const int silent = loopback::connect_to(instance.port());  // never sends anything
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(instance.exchange("ACTIVATE"), "ACK");  // served once the silent peer times out
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);  // the 300 ms set, not the 5 s default
    EXPECT_EQ(loopback::read_to_end(silent), "");
    close(silent);

    // A reset makes the socket call fail instead of showing an orderly end. That has to cost one
    // warning for the connection and must not reach the handler that ends the listener. The
    // exchange that follows also makes sure the reset peer was dealt with before the log is read.
    loopback::reset(loopback::connect_to(instance.port()));
    EXPECT_EQ(instance.exchange("ACTIVATE"), "ACK");
    EXPECT_TRUE(log.contains(QStringLiteral("SingleInstanceManager - WARNING - Single-instance connection failed: ")));
    EXPECT_FALSE(log.contains(QStringLiteral("Socket listener error")));
}

TEST(SingleInstanceListener, AnswersEvenWhenTheWindowCannotComeForward)
{
    // A false result changes the log but not the answer. The log is read as soon as the exchange
    // ends, so the warning has to be written before the connection closes.
    RunningInstance instance([] { return false; });
    const LogWatch log;
    EXPECT_EQ(instance.exchange("ACTIVATE"), "ACK");
    EXPECT_TRUE(log.contains(QStringLiteral(" - __main__.SingleInstanceManager - WARNING - Failed to bring window to foreground")));
}

TEST(SingleInstanceListener, FrontCommandThatCannotStartEndsTheListenerAndFreesThePort)
{
    // Thrown on the listener's thread. Unlike a false result, which costs a warning, an exception
    // leaves the serving loop and ends the listener.
    RunningInstance instance([]() -> bool { throw std::system_error(ENOENT, std::generic_category(), "osascript"); });
    const LogWatch log;

    EXPECT_EQ(instance.exchange("ACTIVATE"), "");
    // The peer can see its connection close before the listener has written the error and let go
    // of the port.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(log.contains(QStringLiteral(" - ERROR - Socket listener error: osascript: ")));

    // The first instance's object still exists here, so a free port shows that the ending listener
    // released it and not the destructor.
    SingleInstanceManager next(options_for(instance.port()));
    EXPECT_FALSE(next.check_instance_running());
    EXPECT_NE(next.create_socket_lock(), nullptr);
}

// A closing instance stops listening first: a request it is serving when the
// window closes gets no answer, later launches are refused at once, and the
// listener ends quietly and frees the port.
TEST(SingleInstanceListener, StopListeningAnswersNoMoreAndFreesThePort)
{
    const int port = loopback::free_port();
    std::promise<void> front_started;
    std::promise<void> window_closed;
    SingleInstanceOptions options = options_for(port);
    options.io_timeout = 3s;
    // Runs on the listener's thread: it reports that it was called, then blocks until the test
    // closes the window, so stop_listening falls between the request and its answer. The future is
    // shared so that the lambda can be copied along with the options. A promise can be set once,
    // so this command serves a single request.
    options.front_command = [&front_started, closed = window_closed.get_future().share()] {
        front_started.set_value();
        closed.wait();
        return true;
    };
    SingleInstanceManager instance(options);
    instance.socket_lock = instance.create_socket_lock();
    ASSERT_TRUE(instance.start_socket_listener());
    const LogWatch log;

    auto answer = std::async(std::launch::async, [port] {
        const int fd = loopback::connect_to(port);
        loopback::send_text(fd, "ACTIVATE");
        std::string text = loopback::read_to_end(fd);
        close(fd);
        return text;
    });
    // Without this wait, stop_listening could run before the request was accepted, and no request
    // would be in progress.
    front_started.get_future().wait();
    instance.stop_listening();
    // The front command is still blocked at this point, so the refusal shows that stop_listening
    // closes the listening socket without waiting for the request in hand.
    EXPECT_LT(loopback::connect_to(port), 0);  // refused at once
    window_closed.set_value();
    EXPECT_EQ(answer.get(), "");

    SingleInstanceOptions next_options = options_for(port);
    // Allows the listener's thread up to 2 s to finish after the front command returns.
    next_options.port_release_wait = 2s;
    SingleInstanceManager next(next_options);
    EXPECT_NE(next.create_socket_lock_when_free(), nullptr);
    EXPECT_FALSE(log.contains(QStringLiteral(" - ERROR - ")));
}

// After an activation nobody answered, the port of an instance that is
// closing comes free in a moment: the lock is taken then. A port that stays
// held fails once the wait is over, logged once.
TEST(SingleInstanceLock, LockWhenFreeWaitsForThePortToComeFree)
{
    const int port = loopback::free_port();
    SingleInstanceOptions options = options_for(port);
    options.port_release_wait = 3s;
    int held = loopback::listen_on(port);
    ASSERT_GE(held, 0);
    // Frees the port after 300 ms, well inside the 3 s wait. The first try meets a held port, so
    // the lock has to come from a later one.
    auto release = std::async(std::launch::async, [&held] {
        std::this_thread::sleep_for(300ms);
        close(held);
    });
    EXPECT_NE(SingleInstanceManager(options).create_socket_lock_when_free(), nullptr);
    release.get();

    const int still_held = loopback::listen_on(0);
    SingleInstanceOptions short_wait = options_for(loopback::port_of(still_held));
    short_wait.port_release_wait = 300ms;
    const LogWatch log;
    EXPECT_EQ(SingleInstanceManager(short_wait).create_socket_lock_when_free(), nullptr);
    // The filter keeps each matching record, so logging every failed try would give more than one.
    EXPECT_EQ(log.lines().filter(QStringLiteral("Socket creation failed: Address already in use")).size(), 1);
    close(still_held);
}

// A peer that is not the program: accepts one connection, reads once,
// answers `reply` (nothing when empty) and ends its side, then collects what
// else arrives until the other side closes.
class FakePeer {
public:
    // The members are initialised in the order of their declaration: port_ reads fd_, and the
    // thread started in the body uses both. The future from std::async waits for that thread when
    // it is destroyed, so a peer needs one connection, or the test would hang in accept.
    explicit FakePeer(std::string reply, bool silent = false)
        : fd_(loopback::listen_on(0)), port_(loopback::port_of(fd_))
    {
        received_ = std::async(std::launch::async, [this, reply = std::move(reply), silent] {
            const int connection = accept(fd_, nullptr, nullptr);
            if (silent) std::this_thread::sleep_for(1s);
            std::string first(1024, '\0');
            const ssize_t got = recv(connection, first.data(), first.size(), 0);
            // A failed read gives -1 and an orderly end gives 0; both become an empty text instead
            // of a huge size.
            first.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
            loopback::send_text(connection, reply);
            shutdown(connection, SHUT_WR);  // the answer ends here
            // Picks up whatever follows the first read, so extra bytes or a second write by the
            // starter show up in received().
            const std::string rest = loopback::read_to_end(connection);
            close(connection);
            return first + rest;
        });
    }
    ~FakePeer() { close(fd_); }
    int port() const { return port_; }
    // Blocks until the peer's thread is done, and can be called once, because get() empties the
    // future.
    std::string received() { return received_.get(); }

private:
    int fd_;
    int port_;
    std::future<std::string> received_;
};

TEST(SingleInstanceStarter, ActivationSucceedsOnlyOnExactlyAck)
{
    struct Case {
        const char* name;
        std::string reply;
        bool activated;
    };
    const Case cases[] = {
        {"ACK", "ACK", true},
        {"ACK with a line feed", "ACK\n", false},
        {"no answer", "", false},
        {"other answer", "NAK", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePeer peer(c.reply);
        const LogWatch log;
        SingleInstanceManager manager(options_for(peer.port()));
        EXPECT_EQ(manager.activate_existing_instance(), c.activated);
        EXPECT_EQ(peer.received(), "ACTIVATE");
        EXPECT_TRUE(log.lines().isEmpty());  // a wrong answer is not logged
    }
}

TEST(SingleInstanceStarter, ProbeSendsNothingAndRefusalIsSilent)
{
    // The peer accepts and says nothing, yet the probe reports a running instance: an accepted
    // connection is enough for it, and who answered is left to the later steps.
    FakePeer peer("");
    SingleInstanceManager manager(options_for(peer.port()));
    EXPECT_TRUE(manager.check_instance_running());
    EXPECT_EQ(peer.received(), "");

    const LogWatch log;
    SingleInstanceManager nobody(options_for(loopback::free_port()));
    EXPECT_FALSE(nobody.check_instance_running());
    EXPECT_FALSE(nobody.activate_existing_instance());
    const QStringList lines = log.lines();
    ASSERT_EQ(lines.size(), 1);  // only the activation's connection failure
    EXPECT_TRUE(lines[0].contains(QStringLiteral(" - ERROR - Failed to activate existing instance: Connection refused")));
}

TEST(SingleInstanceStarter, SilentInstanceTimesOut)
{
    // The reply itself would be accepted, but it comes after 1 s, when the starter's 300 ms are
    // over.
    FakePeer peer("ACK", /*silent=*/true);
    SingleInstanceManager manager(options_for(peer.port()));
    const LogWatch log;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(manager.activate_existing_instance());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);  // the 300 ms set, not the 5 s default
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to activate existing instance: timed out")));
}

// One line of a kernel socket table: the address words as they lie in
// memory, printed in hex, as the kernel prints them.
template <std::size_t Size>
std::string table_line(const std::array<std::uint8_t, Size>& address, int port, const char* state, unsigned uid)
{
    std::string hex;
    for (std::size_t word = 0; word < Size / 4; ++word) {
        std::uint32_t value = 0;
        std::memcpy(&value, address.data() + word * 4, 4);
        char text[9];
        std::snprintf(text, sizeof text, "%08X", value);
        hex += text;
    }
    char line[256];
    // The port is printed as a plain number, so 65435 gives FF9B. The remote address is filled
    // with zeros to the same width as the local one: 8 digits for IPv4 and 32 for IPv6.
    std::snprintf(line, sizeof line, "   0: %s:%04X %s:0000 %s 00000000:00000000 00:00000000 00000000 %5u        0 4242 1\n",
                  hex.c_str(), port, std::string(Size * 2, '0').c_str(), state, uid);
    return line;
}

TEST(ListenerOwner, ReadsTheOwnersOfLoopbackListenersFromTheSocketTables)
{
    constexpr std::array<std::uint8_t, 4> loopback{127, 0, 0, 1}, any4{}, other{127, 0, 0, 2}, lan{192, 168, 1, 5};
    constexpr std::array<std::uint8_t, 16> any6{}, mapped{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1},
        loopback6{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const std::string heading = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
    const std::string ipv4 = heading + table_line(loopback, 65435, "0A", 1000) + table_line(any4, 65435, "0A", 1001) +
                             table_line(loopback, 65435, "01", 1002) +  // a connection, not a listener
                             table_line(other, 65435, "0A", 1003) + table_line(lan, 65435, "0A", 1004) +
                             table_line(loopback, 65436, "0A", 1005) + "garbage line\n";
    EXPECT_EQ(loopback_listener_uids(ipv4, 65435, false), (std::vector<uid_t>{1000, 1001}));
    EXPECT_EQ(loopback_listener_uids(ipv4, 65436, false), (std::vector<uid_t>{1005}));
    EXPECT_TRUE(loopback_listener_uids(ipv4, 80, false).empty());

    const std::string ipv6 = heading + table_line(any6, 65435, "0A", 0) + table_line(mapped, 65435, "0A", 7) +
                             table_line(loopback6, 65435, "0A", 8);  // ::1 never takes 127.0.0.1
    EXPECT_EQ(loopback_listener_uids(ipv6, 65435, true), (std::vector<uid_t>{0, 7}));
    EXPECT_TRUE(loopback_listener_uids(heading, 65435, false).empty());
    EXPECT_TRUE(loopback_listener_uids("", 65435, false).empty());
}

TEST(SingleInstanceStarter, AsksOnlyAListenerOfItsOwnUser)
{
    RunningInstance own;
    EXPECT_TRUE(SingleInstanceManager(options_for(own.port())).instance_belongs_to_user());

    const int port = loopback::free_port();
    loopback::ForeignUserListener foreign(port);
    // The skip comes after the check of the user's own instance, so that part runs without root
    // too.
    if (!foreign.ready()) GTEST_SKIP() << "only root can make a listener of another user";
    SingleInstanceManager manager(options_for(port));
    const LogWatch log;
    // The probe is true for a listener of any user, which is why ownership has to be asked
    // separately before an activation.
    EXPECT_TRUE(manager.check_instance_running());
    EXPECT_FALSE(manager.instance_belongs_to_user());
    EXPECT_TRUE(log.contains(QStringLiteral(" - WARNING - The program on port %1 is not an instance of this user "
                                            "(it belongs to the user with uid 65534); it is not asked to come to "
                                            "the front")
                                 .arg(port)));
}

// When the socket tables show no listener on the port at all, nobody can be
// seen to own what answered: it is not asked to come to the front.
TEST(SingleInstanceStarter, ListenerThatCannotBeFoundIsNotAskedToActivate)
{
    const int port = loopback::free_port();
    const ListenerCheck check = check_loopback_listener(getuid(), port);
    EXPECT_FALSE(check.own);
    // The manager puts this same text in brackets into the warning expected below.
    EXPECT_EQ(check.reason, QStringLiteral("no listening socket was found"));

    const LogWatch log;
    EXPECT_FALSE(SingleInstanceManager(options_for(port)).instance_belongs_to_user());
    EXPECT_TRUE(log.contains(QStringLiteral(" - WARNING - The program on port %1 is not an instance of this user "
                                            "(no listening socket was found); it is not asked to come to the front")
                                 .arg(port)));
}

TEST(SingleInstanceLock, HeldPortNonLoopbackAddressAndMissingLock)
{
    const int held = loopback::listen_on(0);
    const LogWatch log;
    SingleInstanceManager manager(options_for(loopback::port_of(held)));
    EXPECT_EQ(manager.create_socket_lock(), nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral(" - ERROR - Socket creation failed: Address already in use")));
    // The failed create_socket_lock left socket_lock empty, so the listener refuses to start and
    // no thread is made.
    EXPECT_FALSE(manager.start_socket_listener());
    EXPECT_FALSE(manager.listener_thread.has_value());
    close(held);

    SingleInstanceOptions everywhere = options_for(loopback::free_port());
    everywhere.host = QStringLiteral("0.0.0.0");
    EXPECT_EQ(SingleInstanceManager(everywhere).create_socket_lock(), nullptr);
}

TEST(SingleInstanceLock, PortInTimeWaitCanBeTakenAgain)
{
    const int port = loopback::free_port();
    {
        SingleInstanceManager first(options_for(port));
        auto lock = first.create_socket_lock();
        ASSERT_NE(lock, nullptr);
        const int client = loopback::connect_to(port);
        // Accepted by hand, with no listener thread, so that the test decides which side closes
        // first.
        Socket served = lock->accept();
        served.close();  // the server closes first: its side enters TIME_WAIT
        loopback::read_to_end(client);
        close(client);
    }
    SingleInstanceManager next(options_for(port));
    EXPECT_FALSE(next.check_instance_running());
    // The first lock is gone, but its served connection still lingers on the port. On Linux,
    // binding without address reuse would fail here with "Address already in use".
    EXPECT_NE(next.create_socket_lock(), nullptr);
}

}  // namespace

int main(int argc, char** argv)
{
    // Lives until all tests have run, so the log file stays readable for each LogWatch; the folder
    // is removed afterwards.
    QTemporaryDir state_home;
    setenv("XDG_STATE_HOME", QFile::encodeName(state_home.path()).constData(), 1);
    g_log_file = state_home.filePath(QStringLiteral("com.sandrel.vardex/app.log"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
