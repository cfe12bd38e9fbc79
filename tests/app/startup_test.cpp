// The program's start-up driven as a process: a copy of the program (with a
// probe that reports the shown window and can close it) in a folder of its
// own, with its logs in a temporary home.
#include "LoopbackPeer.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <chrono>
#include <future>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Runs a copy of the program as a child process and judges it by its exit code, output and log
// files. Installation builds the folders and the environment; run() waits for the end, while
// start() leaves the process running for tests that need two at once. The copy prints PROBE lines,
// which serve as results and, through wait_for_output, as signals. All tests but the two without
// the library use one fixed port, so they first check that it is free and must not run in
// parallel.
constexpr int kInstancePort = 65435;
constexpr int kRunLimitMs = 30000;

struct Outcome {
    int exit_code = -1;
    QString out;
    QString err;
};

// A folder holding a copy of the program, with or without the image library
// beside it, and a home, state, temp and working folder for its runs.
class Installation {
public:
    explicit Installation(bool with_library = true)
    {
        for (const char* folder : {"bin", "home", "state", "temp", "work"}) QDir(root_.path()).mkpath(folder);
        // A copy and not a link, because the program looks beside its real executable: a link
        // would lead it back to the build's folder and past the files a test puts into bin.
        QFile::copy(QStringLiteral(VARDEX_PROBE), program());
        if (with_library) QFile::link(QStringLiteral(ISOLIB_DIR), bin() + QStringLiteral("/isolib"));
    }

    QString path(const QString& relative) const { return root_.filePath(relative); }
    QString bin() const { return path(QStringLiteral("bin")); }
    QString program() const { return bin() + QStringLiteral("/vardex"); }
    QString log_folder() const { return path(QStringLiteral("state/com.sandrel.vardex")); }

    // Only starts the process. The caller owns it and has to wait for it or end it, or it keeps
    // the port that later tests need.
    QProcess* start(QProcess& process, const QString& program, const QString& working_dir,
                    const QStringList& extra_environment = {}) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), path(QStringLiteral("state")));
        environment.insert(QStringLiteral("TEMP"), path(QStringLiteral("temp")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Deliberately different from what the program sets: the first test expects the probe to
        // print the program's own three rules, which shows that this value was replaced.
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=true"));
        for (const QString& setting : extra_environment) {
            // Splits at the first equals sign, so a value may contain more of them. These settings
            // go in last and therefore win over the ones above.
            environment.insert(setting.section('=', 0, 0), setting.section('=', 1));
        }
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(working_dir);
        process.start(program, {});
        return &process;
    }

    // An empty program or working folder stands for the installed program and the work folder.
    Outcome run(const QStringList& extra_environment = {}, const QString& program = {},
                const QString& working_dir = {}) const
    {
        QProcess process;
        start(process, program.isEmpty() ? this->program() : program,
              working_dir.isEmpty() ? path(QStringLiteral("work")) : working_dir, extra_environment);
        // A run that hangs is killed after 30 s, and the second wait lets the process end before
        // its output is collected.
        if (!process.waitForFinished(kRunLimitMs)) {
            process.kill();
            process.waitForFinished();
        }
        // A crash or the kill above gives -1, because the exit code means something only after a
        // normal exit.
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
    }

private:
    QTemporaryDir root_;
};

bool instance_port_is_free()
{
    // A refused connection means that nobody listens. If a running instance does answer, it sees a
    // probe that sends nothing, so this check does not bring its window forward.
    const int fd = loopback::connect_to(kInstancePort);
    if (fd < 0) return true;
    close(fd);
    return false;
}

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper function it
// would leave the test running.
#define SKIP_WHEN_ANOTHER_PROGRAM_HOLDS_THE_PORT()                                                          \
    if (!instance_port_is_free()) GTEST_SKIP() << "port 65435 is held by a program outside this test"

// The log records of a run: every line shaped as a record.
QStringList records(const QString& text)
{
    static const QRegularExpression record(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d - )"));
    QStringList found;
    for (const QString& line : text.split('\n')) {
        // The time takes 19 characters and the separator 3, so position 22 is where the logger's
        // name starts. PROBE lines and the further lines of a traceback do not match and drop out.
        if (record.match(line).hasMatch()) found << line.mid(22);  // without the time
    }
    return found;
}

// Reads a running process's output until `text` appears.
bool wait_for_output(QProcess& process, QString& seen, const QString& text)
{
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!seen.contains(text) && std::chrono::steady_clock::now() < deadline) {
        process.waitForReadyRead(200);
        // Reading empties the process's buffer, so the text is added to `seen`, which the caller
        // keeps between calls. A text split over two reads is still found, because the search
        // covers all of it.
        seen += QString::fromUtf8(process.readAllStandardOutput());
    }
    return seen.contains(text);
}

TEST(Startup, ShowsTheWindowAndEndsWithTheEventLoopWhenItCloses)
{
    SKIP_WHEN_ANOTHER_PROGRAM_HOLDS_THE_PORT();
    const Installation installation;
    const Outcome outcome = installation.run({QStringLiteral("VARDEX_PROBE_CLOSE=1")});

    EXPECT_EQ(outcome.exit_code, 0) << outcome.out.toStdString() << outcome.err.toStdString();
    EXPECT_TRUE(outcome.out.startsWith(QStringLiteral("Image library modules imported successfully, version: ")))
        << outcome.out.toStdString();
    EXPECT_TRUE(outcome.out.contains(QStringLiteral(
        "PROBE QT_LOGGING_RULES=qt.tsm.debug=false;qt.imk.debug=false;qt.accessibility.debug=false\n")));
    EXPECT_TRUE(outcome.out.contains(QStringLiteral("PROBE window shown: Tolvan ZOR Uzoror 3.2.3\n")));
    EXPECT_TRUE(outcome.out.contains(
        QStringLiteral("PROBE application: Tolvan ZOR Uzoror / Sandrel Technologies Co. / fusion\n")));

    const QStringList logged = records(outcome.out);
    // A normal start writes exactly these three records. The tests below count on that: where the
    // start gets past them, logged[3] is the first record of what happened next.
    ASSERT_EQ(logged.size(), 3) << outcome.out.toStdString();
    EXPECT_EQ(logged[0], QStringLiteral("root - INFO - Log system initialized"));
    EXPECT_TRUE(logged[1].startsWith(QStringLiteral("__main__ - INFO - Runtime: C++20 (")));
    EXPECT_TRUE(logged[2].startsWith(QStringLiteral("__main__ - INFO - System: Linux ")));
    // The log file has to hold the same records as standard output, in the same order.
    EXPECT_EQ(records(QString::fromUtf8(read_file(installation.log_folder() + QStringLiteral("/app.log")))), logged);
    EXPECT_TRUE(instance_port_is_free());  // the port goes with the process
}

TEST(Startup, VersionComesFromBesideTheRealExecutable)
{
    SKIP_WHEN_ANOTHER_PROGRAM_HOLDS_THE_PORT();
    const Installation installation;
    write_file(installation.bin() + QStringLiteral("/version.txt"), " 7.1.0\n");
    QDir(installation.path(QStringLiteral("elsewhere"))).mkpath(QStringLiteral("."));
    // A decoy beside the link. The program is started through the link, so showing 0.0.0 would
    // mean that it looked beside the path it was called by, not beside the file the link leads to.
    write_file(installation.path(QStringLiteral("elsewhere/version.txt")), "0.0.0");
    const QString link = installation.path(QStringLiteral("elsewhere/vardex"));
    QFile::link(installation.program(), link);

    const Outcome outcome = installation.run({QStringLiteral("VARDEX_PROBE_CLOSE=1")}, link);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_TRUE(outcome.out.contains(QStringLiteral("PROBE window shown: Tolvan ZOR Uzoror 7.1.0\n")))
        << outcome.out.toStdString();
}

TEST(Startup, SecondLaunchActivatesTheRunningInstanceAndEnds)
{
    SKIP_WHEN_ANOTHER_PROGRAM_HOLDS_THE_PORT();
    const Installation installation;
    QProcess first;
    // Started without VARDEX_PROBE_CLOSE, so the window stays open and the instance keeps running
    // for the second launch.
    installation.start(first, installation.program(), installation.path(QStringLiteral("work")));
    QString first_output;
    // The second launch has to meet a running instance, not one that is still setting itself up.
    ASSERT_TRUE(wait_for_output(first, first_output, QStringLiteral("PROBE window shown")));

    const Outcome second = installation.run();
    EXPECT_EQ(second.exit_code, 0);
    const QStringList logged = records(second.out);
    ASSERT_EQ(logged.size(), 4) << second.out.toStdString();
    EXPECT_EQ(logged[3], QStringLiteral("__main__ - INFO - Activated existing instance"));
    EXPECT_FALSE(second.out.contains(QStringLiteral("PROBE")));  // no application, no window

    // The second process reports just that it got its answer; this record in the first process
    // shows that the front command ran there and succeeded.
    EXPECT_TRUE(wait_for_output(first, first_output,
                                QStringLiteral("__main__.SingleInstanceManager - INFO - "
                                               "Successfully brought window to foreground")));
    first.terminate();
    // Asks first and kills after 10 s, since a first process left running would hold the fixed
    // port and make later tests skip.
    if (!first.waitForFinished(10000)) first.kill();
    first.waitForFinished();
}

TEST(Startup, PortHeldByAnotherProgramEndsWithoutALock)
{
    SKIP_WHEN_ANOTHER_PROGRAM_HOLDS_THE_PORT();
    const int held = loopback::listen_on(kInstancePort);
    ASSERT_GE(held, 0);
    // Takes the probe and the activation request, and never answers.
    auto requests = std::async(std::launch::async, [held] {
        std::string all;
        // Two rounds, one for each connection a launch makes here: the probe, then the activation
        // request.
        for (int i = 0; i < 2; ++i) {
            const int connection = accept(held, nullptr, nullptr);
            // The probe closes without sending anything, which gives "[]". The activation keeps
            // its connection open while it waits for an answer, so the read gives up after 2 s and
            // marks the text with "<no end>".
            all += "[" + loopback::read_to_end(connection, 2s).substr(0, 64) + "]";
            close(connection);  // without an answer
        }
        return all;
    });
    const Installation installation;
    const Outcome outcome = installation.run();
    // Closed only after the run, because the program must still find the port taken when it tries
    // to create its own lock.
    close(held);

    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_EQ(requests.get(), "[][ACTIVATE<no end>]");
    const QStringList logged = records(outcome.out);
    // The three records of a normal start, then the failed activation, the failed bind and the
    // resulting end of the launch.
    ASSERT_EQ(logged.size(), 6) << outcome.out.toStdString();
    EXPECT_EQ(logged[3], QStringLiteral("__main__ - WARNING - Failed to activate existing instance, starting new instance"));
    EXPECT_EQ(logged[4], QStringLiteral("__main__.SingleInstanceManager - ERROR - "
                                        "Socket creation failed: Address already in use"));
    EXPECT_EQ(logged[5], QStringLiteral("__main__ - ERROR - Failed to create socket lock"));
    EXPECT_FALSE(outcome.out.contains(QStringLiteral("PROBE window shown")));
}

// Any local program of any user can listen on the port and answer "ACK":
// one of another user is never asked to come to the front, and, since it
// keeps the port, the launch ends: the user is told why in a message box,
// and the log says it once.
TEST(Startup, PortHeldByAnotherUsersProgramIsNotAskedToActivate)
{
    SKIP_WHEN_ANOTHER_PROGRAM_HOLDS_THE_PORT();
    loopback::ForeignUserListener foreign(kInstancePort);
    if (!foreign.ready()) GTEST_SKIP() << "only root can make a listener of another user";
    const Installation installation;
    const Outcome outcome = installation.run();

    // The probe alone (other programs may probe the shared port meanwhile).
    const std::string requests = foreign.stop();
    EXPECT_TRUE(requests.starts_with("[]")) << requests;
    EXPECT_EQ(requests.find("ACTIVATE"), std::string::npos) << requests;
    EXPECT_EQ(outcome.exit_code, 1);
    // Built once because the same sentence has to appear in the log and in the message box.
    const QString refusal = QStringLiteral("The program on port 65435 is not an instance of this user (it belongs to "
                                           "the user with uid 65534); it is not asked to come to the front");
    const QStringList logged = records(outcome.out);
    // One record more than a normal start: the refusal is the last thing logged, and no socket
    // error follows it.
    ASSERT_EQ(logged.size(), 4) << outcome.out.toStdString();
    EXPECT_EQ(logged[3], QStringLiteral("__main__.SingleInstanceManager - WARNING - ") + refusal);
    // The probe reports the box and then accepts it. Without that the program would wait for a
    // click until the 30 s limit killed it.
    EXPECT_TRUE(outcome.out.contains(QStringLiteral("PROBE message box: Tolvan ZOR Uzoror / ") + refusal +
                                     QStringLiteral("\n\nTolvan ZOR Uzoror cannot start while that program holds "
                                                    "the port.\n")))
        << outcome.out.toStdString();
    EXPECT_FALSE(outcome.out.contains(QStringLiteral("PROBE window shown")));
}

// The user closes the window of an instance that takes a while to end (a
// large document to free): a launch meanwhile is not answered by that
// instance, and starts a window of its own.
TEST(Startup, LaunchRightAfterACloseStartsItsOwnWindow)
{
    SKIP_WHEN_ANOTHER_PROGRAM_HOLDS_THE_PORT();
    const Installation installation;
    QProcess first;
    // The window closes as soon as it is shown, and then the probe holds the process for 8 s while
    // the application quits, so the process outlives its window.
    installation.start(first, installation.program(), installation.path(QStringLiteral("work")),
                       {QStringLiteral("VARDEX_PROBE_CLOSE=1"), QStringLiteral("VARDEX_PROBE_LINGER=8000")});
    QString first_output;
    // Printed when the quit begins, so the second launch falls into the time when the first
    // process has no window but still exists.
    ASSERT_TRUE(wait_for_output(first, first_output, QStringLiteral("PROBE window closed")));

    const Outcome second = installation.run({QStringLiteral("VARDEX_PROBE_CLOSE=1")});
    EXPECT_EQ(second.exit_code, 0);
    EXPECT_TRUE(second.out.contains(QStringLiteral("PROBE window shown"))) << second.out.toStdString();
    EXPECT_FALSE(second.out.contains(QStringLiteral("Activated existing instance")));
    // Holds only if the second run ends within the 8 s, so a shorter linger could fail here on a
    // slow machine.
    EXPECT_EQ(first.state(), QProcess::Running);  // the first one was still there all along

    // Long enough for the rest of the 8 s linger, so that the exit code below belongs to a
    // finished process.
    first.waitForFinished(15000);
    first_output += QString::fromUtf8(first.readAllStandardOutput());
    EXPECT_EQ(first.exitCode(), 0);
    // The word occurs in the record of a successful front command and in that of a failed one, so
    // its absence shows that the first instance handled no activation.
    EXPECT_FALSE(first_output.contains(QStringLiteral("foreground"))) << first_output.toStdString();
    EXPECT_FALSE(first_output.contains(QStringLiteral(" - ERROR - "))) << first_output.toStdString();
}

TEST(Startup, MissingImageLibraryEndsWithTheImportMessage)
{
    // No port check is needed: the launch ends at the import, before the runtime and system
    // records, and the instance check comes after those.
    const Installation installation(/*with_library=*/false);
    const Outcome outcome = installation.run();

    EXPECT_EQ(outcome.exit_code, 1);
    const QStringList lines = outcome.out.split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Warning: cannot import the image library modules: ")));
    // The brackets are empty because neither the program's folder nor a resources folder offers
    // the library; the working directory is printed but not searched.
    EXPECT_EQ(lines[1], QStringLiteral("Library search path: []"));
    EXPECT_EQ(lines[2], QStringLiteral("Current working directory: ") + installation.path(QStringLiteral("work")));
    const QStringList logged = records(outcome.out);
    // Just the log's own first record and the import error. The traceback is printed too, but its
    // lines are not shaped as records.
    ASSERT_EQ(logged.size(), 2) << outcome.out.toStdString();
    EXPECT_TRUE(logged[1].startsWith(QStringLiteral("__main__ - ERROR - Import module failed: ")));
    EXPECT_TRUE(outcome.out.contains(QStringLiteral("Traceback (most recent call last):")));
    EXPECT_FALSE(outcome.out.contains(QStringLiteral("PROBE window shown")));
}

TEST(Startup, ImportFailureWithoutLoggingWritesImportErrorLog)
{
    struct Case {
        const char* name;
        const char* working_dir;    // relative to the installation, or "/"
        const char* expected_file;  // where import_error.log is written
    };
    const Case cases[] = {
        {"in the working directory", "work", "work/import_error.log"},
        {"started in the root folder: beside the program", "/", "bin/import_error.log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Installation installation(/*with_library=*/false);
        // Blocks the creation of the log folder, so setting up the log fails before the import
        // does and the import message needs a file of its own.
        write_file(installation.log_folder(), "a file where the log folder belongs");
        const QString import_log = installation.path(c.expected_file);
        // The old text has to vanish completely: appending would break the check of the message's
        // beginning, and a left-over tail would break the comparison with standard error.
        write_file(import_log, "an earlier and much longer message of a run before this one");
        const QString working_dir = QString(c.working_dir) == "/" ? QStringLiteral("/") : installation.path(c.working_dir);

        const Outcome outcome = installation.run({}, {}, working_dir);

        EXPECT_EQ(outcome.exit_code, 1);
        const QByteArray message = read_file(import_log);
        EXPECT_TRUE(message.startsWith("Import module failed: ")) << message.toStdString();
        EXPECT_FALSE(message.contains('\n'));
        // Standard error carries the same message with a line break after it, while the file holds
        // it without one.
        EXPECT_TRUE(outcome.err.endsWith(QString::fromUtf8(message) + '\n')) << outcome.err.toStdString();
        EXPECT_TRUE(outcome.err.startsWith(QStringLiteral("Initialize log failed: ")));
        // The log's own failure goes to a separate file in the folder named by TEMP, so both
        // causes can be read after the run.
        EXPECT_TRUE(read_file(installation.path(QStringLiteral("temp/critical_error.log")))
                        .startsWith("Initialize log failed: "));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // This process shows no window, so a core application is enough; windows exist only in the
    // child processes, on the offscreen platform.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
