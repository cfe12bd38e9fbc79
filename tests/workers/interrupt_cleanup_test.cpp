// SIGINT and SIGTERM remove the kept paths and then end the program as the
// signal would have: each case runs in a child process that interrupts
// itself.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <functional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "isolib/isolib.h"
#include "workers/InterruptCleanup.h"

namespace {

void write_file(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(bytes);
}

std::string bytes_of(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Waits for the child `child` to end: the signal that ended it, 0 where it
// exited, -1 where it cannot be waited for.
int signal_that_ended(pid_t child)
{
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return -1;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// In a child process: installs the handlers and starts a writer that makes
// and keeps `temporary`, waits for its stop flag, then runs `on_stop`, lets
// go of its temporary and waits for the end; once the temporary exists,
// sends `signal_number` to the process. Never returns.
[[noreturn]] void interrupt_a_writer(const QString& temporary, int signal_number, std::function<void()> on_stop)
{
    interrupt_cleanup::install_handlers();
    static std::atomic<bool> stop{false};
    static const interrupt_cleanup::StopFlag stop_on_interrupt(&stop);
    std::thread writer([temporary, on_stop = std::move(on_stop)] {
        interrupt_cleanup::track_temporary_file(bytes_of(temporary), true);
        write_file(temporary, "being filled");
        while (!stop) ::usleep(1000);
        on_stop();
        QFile::remove(temporary);
        interrupt_cleanup::track_temporary_file(bytes_of(temporary), false);
        for (;;) ::pause();
    });
    writer.detach();
    while (!QFileInfo::exists(temporary)) ::usleep(1000);
    ::kill(::getpid(), signal_number);
    for (;;) ::pause();
}

}  // namespace

class InterruptCleanupTest : public QObject {
    Q_OBJECT

private slots:
    void an_interrupt_removes_what_is_kept_and_ends_the_program_data()
    {
        QTest::addColumn<int>("signal_number");
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGTERM") << SIGTERM;
    }
    void an_interrupt_removes_what_is_kept_and_ends_the_program()
    {
        QFETCH(int, signal_number);
        QTemporaryDir scratch;
        // A copy of an opened image: a deep tree with many names, more than
        // one listing buffer holds.
        const QString folder = scratch.filePath("vardex_copy");
        QString deep = folder;
        for (int level = 0; level < 40; ++level) deep += QStringLiteral("/level%1").arg(level);
        write_file(deep + "/leaf.bin", "leaf");
        for (int i = 0; i < 300; ++i) write_file(folder + QStringLiteral("/many/file_with_a_long_name_%1.txt").arg(i), "x");
        QVERIFY(QDir().mkpath(folder + "/empty"));
        const QString partial = scratch.filePath("out.iso.partial-AbCdEf");
        write_file(partial, "part of an image");
        const QString released = scratch.filePath("released.iso.partial-XyZxYz");
        write_file(released, "became the output");
        const QString output = scratch.filePath("out.iso");
        write_file(output, "the user's file");

        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            interrupt_cleanup::install_handlers();
            const interrupt_cleanup::Registration kept(bytes_of(folder), true);
            interrupt_cleanup::track_temporary_file(bytes_of(partial), true);
            interrupt_cleanup::track_temporary_file(bytes_of(released), true);
            interrupt_cleanup::track_temporary_file(bytes_of(released), false);
            ::raise(signal_number);
            ::_exit(0);  // not reached: the signal ends the child
        }
        QCOMPARE(signal_that_ended(child), signal_number);
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(!QFileInfo::exists(partial));
        QVERIFY(QFileInfo::exists(released));
        QVERIFY(QFileInfo::exists(output));
    }

    // The work under way is stopped before anything is removed: a writer
    // that sees its stop flag still finds its temporary file where it made
    // it, cannot announce a new one, and removes its own; the handler goes
    // on once it has. The writer's findings reach the parent in a file.
    void an_interrupt_stops_the_writers_before_it_removes_anything()
    {
        QTemporaryDir scratch;
        const QString temporary = scratch.filePath(".vardex-0123456789abcdef.part");
        const QString findings = scratch.filePath("findings");
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            interrupt_a_writer(temporary, SIGTERM, [&] {
                QByteArray found = QFileInfo::exists(temporary) ? "own file there" : "own file gone";
                try {
                    interrupt_cleanup::track_temporary_file(bytes_of(temporary) + "-next", true);
                    found += ", a new one announced";
                } catch (const isolib::OperationCancelled&) {
                    found += ", no new one";
                }
                write_file(findings, found);
            });
        }
        QCOMPARE(signal_that_ended(child), SIGTERM);
        QFile found(findings);
        QVERIFY(found.open(QIODevice::ReadOnly));
        QCOMPARE(found.readAll(), QByteArray("own file there, no new one"));
        QVERIFY(!QFileInfo::exists(temporary));
    }

    // A second interrupt while the first one's clean-up runs (here: while it
    // waits for a writer that still holds its temporary file) reaches
    // another thread and changes nothing: everything kept goes, the user's
    // file stays, and the program ends by the first signal. The writer sends
    // the second signal itself once it sees its stop flag, `delay_ms` later.
    void a_repeated_interrupt_changes_nothing_of_the_clean_up_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<int>("delay_ms");
        QTest::newRow("SIGINT twice at once") << SIGINT << SIGINT << 0;
        QTest::newRow("SIGINT twice 3 ms apart") << SIGINT << SIGINT << 3;
        QTest::newRow("SIGINT again during the clean-up") << SIGINT << SIGINT << 40;
        QTest::newRow("SIGTERM twice 3 ms apart") << SIGTERM << SIGTERM << 3;
        QTest::newRow("SIGTERM, then SIGINT") << SIGTERM << SIGINT << 3;
        QTest::newRow("SIGINT, then SIGTERM") << SIGINT << SIGTERM << 3;
    }
    void a_repeated_interrupt_changes_nothing_of_the_clean_up()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(int, delay_ms);
        QTemporaryDir scratch;
        const QString folder = scratch.filePath("vardex_copy");
        for (int i = 0; i < 50; ++i) write_file(folder + QStringLiteral("/sub/file%1.txt").arg(i), "copy");
        const QString partial = scratch.filePath("out.iso.partial-AbCdEf");
        write_file(partial, "part of an image");
        const QString held = scratch.filePath(".vardex-0123456789abcdef.part");
        const QString output = scratch.filePath("out.iso");
        write_file(output, "the user's file");

        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            static const interrupt_cleanup::Registration kept(bytes_of(folder), true);
            interrupt_cleanup::track_temporary_file(bytes_of(partial), true);
            interrupt_a_writer(held, first, [&] {
                // The handler blocks both signals on its own thread: this
                // one goes to the writer's. sleep_for goes on through the
                // handler's return.
                std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
                ::kill(::getpid(), second);
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
            });
        }
        QCOMPARE(signal_that_ended(child), first);
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(!QFileInfo::exists(partial));
        QVERIFY(!QFileInfo::exists(held));
        QCOMPARE(QDir(scratch.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"out.iso"});
        QFile kept_output(output);
        QVERIFY(kept_output.open(QIODevice::ReadOnly));
        QCOMPARE(kept_output.readAll(), QByteArray("the user's file"));
    }

    // A temporary folder is kept from the moment it exists: an interrupt
    // that comes while another thread makes and removes such folders, one
    // after another, at whatever point of the making it lands, leaves none.
    void an_interrupt_while_a_folder_is_made_leaves_none_behind()
    {
        QTemporaryDir scratch;
        const std::string folder_template = bytes_of(scratch.path()) + "/vardex_XXXXXX";
        for (int run = 0; run < 40; ++run) {
            const pid_t child = ::fork();
            QVERIFY(child >= 0);
            if (child == 0) {
                interrupt_cleanup::install_handlers();
                std::thread maker([&folder_template] {
                    for (;;) {
                        interrupt_cleanup::Registration kept;
                        const std::string made = interrupt_cleanup::make_kept_folder(folder_template, kept);
                        ::rmdir(made.c_str());
                    }
                });
                maker.detach();
                const timespec pause{0, 50'000L * (run % 20 + 1)};
                ::nanosleep(&pause, nullptr);
                ::kill(::getpid(), SIGTERM);
                for (;;) ::pause();
            }
            QCOMPARE(signal_that_ended(child), SIGTERM);
            QVERIFY2(QDir(scratch.path()).isEmpty(), qPrintable(QStringLiteral("left behind in run %1").arg(run)));
        }
    }
};

QTEST_GUILESS_MAIN(InterruptCleanupTest)
#include "interrupt_cleanup_test.moc"
