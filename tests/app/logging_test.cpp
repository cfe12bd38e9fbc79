// The logging set-up, its folders and fall-backs, the record format, rotation
// and the process-wide loggers.
#include "app/Logger.h"
#include "app/logging/LoggingSystem.h"
#include "app/logging/RotatingFileHandler.h"
#include "app/platform/ExecutableFolder.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// The groups are the logger's name, the level and the text, in that order; the tests pick them by
// number. The name may hold no space, and the start is anchored, so an indented or bare
// continuation line does not match.
const QRegularExpression kRecordLine(
    QStringLiteral(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} - ([^ ]+) - (DEBUG|INFO|WARNING|ERROR|CRITICAL) - (.*)$)"));

// Temporary streams in place of the console and standard error. The configuration takes them as
// raw pointers, so they must outlive the LoggingSystem that writes to them.
struct Streams {
    std::unique_ptr<std::FILE, decltype(&std::fclose)> console{std::tmpfile(), &std::fclose};
    std::unique_ptr<std::FILE, decltype(&std::fclose)> errors{std::tmpfile(), &std::fclose};
};

class LoggingSetup : public ::testing::Test {
protected:
    // Gives the program's own settings with each folder and stream moved into the fixture. The
    // fall-back and failure folders are made here, but the user's folder is not: whether it
    // exists, is missing or is blocked is what the tests vary.
    LoggingConfig config_in(const QString& user_folder)
    {
        LoggingConfig config = LoggingConfig::from_settings();
        config.user_log_folder = user_folder;
        config.fallback_root = dir_.filePath(QStringLiteral("tmp"));
        config.failure_folder = dir_.filePath(QStringLiteral("temp"));
        config.console = streams_.console.get();
        config.errors = streams_.errors.get();
        // Handlers for uncaught exceptions concern the whole process, so these short-lived systems
        // leave them alone.
        config.install_uncaught_handlers = false;
        QDir().mkpath(config.fallback_root);
        QDir().mkpath(*config.failure_folder);
        return config;
    }
    QString path(const QString& relative) const { return dir_.filePath(relative); }

    QTemporaryDir dir_;
    Streams streams_;
};

TEST_F(LoggingSetup, WritesFormattedRecordsToTheFileAndTheConsole)
{
    const QString folder = path(QStringLiteral("state/deep/com.sandrel.vardex"));
    LoggingSystem logging(config_in(folder));

    ASSERT_EQ(logging.setup(), folder);  // made with its missing parents
    logging.log(QStringLiteral("ISOHandler"), LogLevel::DEBUG, QStringLiteral("hidden"));
    logging.log(QStringLiteral("ISOHandler"), LogLevel::INFO, QStringLiteral("Opened 3 entries"));
    logging.log(QStringLiteral("SaveWorker"), LogLevel::ERROR, QStringLiteral("保存失败"),
                QStringLiteral("Traceback (most recent call last):\nstd::runtime_error: disk full"));

    const QByteArray file = read_file(folder + QStringLiteral("/app.log"));
    // Both outputs must get the same bytes. The five lines are the set-up's own record, the two
    // records from INFO up and the two lines of traceback; the DEBUG record appears in neither
    // output.
    EXPECT_EQ(file, stream_content(streams_.console.get()));
    const QStringList lines = lines_of(file);
    ASSERT_EQ(lines.size(), 5);
    const QStringList expected[] = {{"root", "INFO", "Log system initialized"},
                                    {"ISOHandler", "INFO", "Opened 3 entries"},
                                    {"SaveWorker", "ERROR", "保存失败"}};
    for (int i = 0; i < 3; ++i) {
        const auto match = kRecordLine.match(lines[i]);
        ASSERT_TRUE(match.hasMatch()) << lines[i].toStdString();
        // The first captured text is the whole match; mid(1) leaves name, level and text to
        // compare.
        EXPECT_EQ(match.capturedTexts().mid(1), expected[i]);
    }
    // The traceback follows its record as bare lines, without time, name or level.
    EXPECT_EQ(lines[3], QStringLiteral("Traceback (most recent call last):"));
    EXPECT_EQ(lines[4], QStringLiteral("std::runtime_error: disk full"));
    // While the handlers work, even an ERROR record stays off the error stream.
    EXPECT_TRUE(stream_content(streams_.errors.get()).isEmpty());
}

TEST_F(LoggingSetup, SecondSetupChangesNothing)
{
    const QString folder = path(QStringLiteral("logs"));
    QDir().mkpath(folder);
    write_file(folder + QStringLiteral("/app.log"), "earlier run\n");
    LoggingSystem logging(config_in(folder));

    ASSERT_EQ(logging.setup(), folder);
    // A repeated set-up answers with no folder. It must not add handlers either: with four instead
    // of two, each record would be written twice.
    EXPECT_EQ(logging.setup(), std::nullopt);
    EXPECT_EQ(logging.handler_count(), 2u);
    const QByteArray file = read_file(folder + QStringLiteral("/app.log"));
    EXPECT_TRUE(file.startsWith("earlier run\n"));  // continued, not replaced
    EXPECT_EQ(file.count("Log system initialized"), 1);
}

// The user's folder is asked for below a plain file, which fails whatever rights the test runs
// with. The second case blocks the named fall-back folder in the same way, which leaves just the
// root.
TEST_F(LoggingSetup, FallsBackWhenTheUserFolderCannotBeMade)
{
    struct Case {
        const char* name;
        bool block_named_fallback;
        const char* expected_folder;  // below the fall-back root
    };
    const Case cases[] = {
        {"named folder in the fall-back root", false, "Tolvan ZOR Uzoror"},
        {"the fall-back root itself", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        Streams streams;
        // Starts from the fixture's configuration, then replaces folders and streams with ones
        // made for this case, so that no log or error line of the first case reaches the second.
        // The failure folder stays the fixture's.
        LoggingConfig config = config_in(QString());
        write_file(dir.filePath(QStringLiteral("not-a-folder")), "x");
        config.user_log_folder = dir.filePath(QStringLiteral("not-a-folder/com.sandrel.vardex"));
        config.fallback_root = dir.filePath(QStringLiteral("tmp"));
        config.errors = streams.errors.get();
        config.console = streams.console.get();
        QDir().mkpath(config.fallback_root);
        if (c.block_named_fallback) write_file(config.fallback_root + QStringLiteral("/Tolvan ZOR Uzoror"), "x");

        LoggingSystem logging(config);
        // With an empty expected folder the joined path ends in a slash; cleanPath drops it, so
        // that it equals the path setup returns.
        const QString expected = QDir::cleanPath(config.fallback_root + "/" + c.expected_folder);
        EXPECT_EQ(logging.setup(), expected);
        EXPECT_TRUE(QFileInfo(expected + QStringLiteral("/app.log")).isFile());
        const QStringList errors = lines_of(stream_content(streams.errors.get()));
        // One line also in the second case, where two places fail: the failure of the user's
        // folder is reported, that of the named fall-back is not.
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Cannot create log directory in Library/Logs: ")))
            << errors[0].toStdString();
    }
}

// Here the plain file stands at the log folder's own path, not at its parent as in the fall-back
// test. That leads to no fall-back folder: setup answers with the executable's folder, stays
// uninitialized and leaves a failure text.
TEST_F(LoggingSetup, FileInPlaceOfTheFolderTakesTheFailurePath)
{
    const QString folder = path(QStringLiteral("com.sandrel.vardex"));
    write_file(folder, "a plain file");
    const LoggingConfig config = config_in(folder);
    // Earlier text is put in place to show that the new failure replaces it; a text appended after
    // it would fail the startsWith check below.
    write_file(*config.failure_folder + QStringLiteral("/critical_error.log"), "an earlier, longer failure text");
    LoggingSystem logging(config);

    EXPECT_EQ(logging.setup(), platform::executable_folder());
    EXPECT_FALSE(logging.initialized());
    const QByteArray critical = read_file(*config.failure_folder + QStringLiteral("/critical_error.log"));
    EXPECT_TRUE(critical.startsWith("Initialize log failed: ")) << critical.toStdString();
    EXPECT_FALSE(critical.contains('\n'));
    // The same text goes to the error stream, where it gains a newline that the file does not
    // have.
    EXPECT_EQ(stream_content(streams_.errors.get()), critical + "\n");

    // Without handlers, warnings and worse reach standard error bare.
    logging.log(QStringLiteral("x"), LogLevel::INFO, QStringLiteral("dropped"));
    // This record arrives as its text alone, and the INFO record before it is dropped. The newline
    // in front of "kept" in the check shows that nothing precedes it on its line.
    logging.log(QStringLiteral("x"), LogLevel::WARNING, QStringLiteral("kept"));
    EXPECT_TRUE(stream_content(streams_.errors.get()).endsWith("\nkept\n"));

    // The next set-up tries again from the start.
    QFile::remove(folder);
    // A failed set-up does not count as done, so unlike a second call after a success this one
    // returns the folder.
    EXPECT_EQ(logging.setup(), folder);
    EXPECT_TRUE(logging.initialized());
}

TEST_F(LoggingSetup, RotatesAtTheConfiguredSizeBeforeTheRecordThatWouldReachIt)
{
    const QString folder = path(QStringLiteral("logs"));
    QDir().mkpath(folder);
    const LoggingConfig config = config_in(folder);
    ASSERT_EQ(config.max_bytes, 10485760);
    ASSERT_EQ(config.backup_count, 5);
    // 10485759 bytes, one below the limit, so a record of any length would reach it. The first one
    // is the set-up's own, which makes setup itself rotate the file.
    const QByteArray earlier(config.max_bytes - 1, 'x');
    write_file(folder + QStringLiteral("/app.log"), earlier);

    LoggingSystem logging(config);
    ASSERT_EQ(logging.setup(), folder);

    // The old content moves as a whole, and the record that caused the rotation is alone in the
    // new file.
    EXPECT_EQ(read_file(folder + QStringLiteral("/app.log.1")), earlier);
    const QStringList lines = lines_of(read_file(folder + QStringLiteral("/app.log")));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" - root - INFO - Log system initialized")));
}

TEST(RotatingFileHandler, KeepsFiveBackupsNewestFirst)
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("app.log"));
    RotatingFileHandler handler(log, 100, 5);
    // Each number gets its own letter, 0 an "a" and 15 a "p", so the content of a file shows which
    // records it holds and in what order.
    const auto record = [](int n) { return QByteArray(39, 'a' + static_cast<char>(n)) + "\n"; };  // 40 bytes

    handler.handle(record(0));
    handler.handle(record(1));  // 80 bytes: no rotation yet
    EXPECT_FALSE(QFileInfo::exists(log + ".1"));
    handler.handle(record(2));  // would reach 120: rotates first
    EXPECT_EQ(read_file(log + ".1"), record(0) + record(1));
    EXPECT_EQ(read_file(log), record(2));

    for (int n = 3; n < 16; ++n) handler.handle(record(n));  // eight rotations in all
    EXPECT_EQ(read_file(log), record(14) + record(15));
    // The files hold pairs of records. With 14 and 15 in the live file, backup 1 starts at 14 - 2
    // = 12 and backup 5 at 14 - 10 = 4; the pairs from 0 and 2 are gone.
    for (int backup = 1; backup <= 5; ++backup) {
        const int first = 14 - 2 * backup;
        EXPECT_EQ(read_file(log + "." + QString::number(backup)), record(first) + record(first + 1)) << backup;
    }
    EXPECT_FALSE(QFileInfo::exists(log + ".6"));
}

// Were the link followed, log records would end up in the file it points to. The constructor has
// to throw before it writes, which the unchanged content shows.
TEST(RotatingFileHandler, RefusesALogFileThatIsASymbolicLink)
{
    QTemporaryDir dir;
    const QString victim = dir.filePath(QStringLiteral("victim"));
    write_file(victim, "keep me");
    QFile::link(victim, dir.filePath(QStringLiteral("app.log")));
    EXPECT_THROW(RotatingFileHandler(dir.filePath(QStringLiteral("app.log")), 100, 5), std::runtime_error);
    EXPECT_EQ(read_file(victim), "keep me");
}

TEST_F(LoggingSetup, RecordsOfManyThreadsNeverMix)
{
    const QString folder = path(QStringLiteral("logs"));
    LoggingConfig config = config_in(folder);
    // A record here takes 95 bytes, so 2400 of them make about 228000 bytes and fill the
    // 65536-byte file three times over. That stays within the live file and five backups; a much
    // smaller limit would drop old records and break the count below.
    config.max_bytes = 64 * 1024;  // rotations happen while the threads write
    LoggingSystem logging(config);
    ASSERT_EQ(logging.setup(), folder);

    constexpr int kThreads = 6;
    constexpr int kRecords = 400;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&logging, t] {
            const QString text = QString(60, QLatin1Char('a' + t));
            for (int i = 0; i < kRecords; ++i) logging.log(QStringLiteral("T%1").arg(t), LogLevel::INFO, text);
        });
    }
    for (auto& thread : threads) thread.join();

    QByteArray all;
    // Joins the live file and its backups in order of name, not of time. That is enough, since
    // each line is checked by itself.
    for (const QString& name : QDir(folder).entryList(QDir::Files)) all += read_file(folder + "/" + name);
    const QStringList lines = lines_of(all);
    // The one extra line is the set-up's record, which the loop below skips by its logger name
    // "root".
    EXPECT_EQ(lines.size(), kThreads * kRecords + 1);
    for (const QString& line : lines) {
        const auto match = kRecordLine.match(line);
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        if (match.captured(1) == QLatin1String("root")) continue;
        // The logger's name tells which letter its thread wrote: "T3" gives 3 and so "d", and the
        // text must be 60 of them. A piece of another thread's record would break this or the
        // pattern.
        const QChar letter = QLatin1Char('a' + match.captured(1).mid(1).toInt());
        ASSERT_EQ(match.captured(3), QString(60, letter));
    }
}

// ------------------------------------------- the program's own loggers --
// main() points the user's log folder into a temporary folder first.
QString g_state_home;

// The process-wide loggers share this one file for the whole run, so it also holds what other
// tests logged. Callers first search for a record of their own and count from there.
QStringList process_log_lines()
{
    return lines_of(read_file(g_state_home + QStringLiteral("/com.sandrel.vardex/app.log")));
}

TEST(ProcessLoggers, OneLoggerPerNameAndExceptionsWithTheirTraceback)
{
    Logger& logger = get_logger(QStringLiteral("ActionHandler"));
    // Compares addresses: the same name must give the same object, not an equal one. The first
    // call also sets up logging, as the next check shows.
    EXPECT_EQ(&logger, &get_logger(QStringLiteral("ActionHandler")));
    ASSERT_TRUE(logging_initialized());

    log_exception(logger, QStringLiteral("Plain failure"), false);
    try {
        throw std::runtime_error("boom");
    } catch (...) {
        // Must be called inside the catch block: the exception is not passed, yet its type and
        // text are expected in the log.
        log_exception(logger, QStringLiteral("Open failed: boom"));
    }

    QStringList lines = process_log_lines();
    const qsizetype plain = lines.indexOf(QRegularExpression(QStringLiteral(".* - ActionHandler - ERROR - Plain failure$")));
    ASSERT_GE(plain, 0);
    // The next record must follow at once, which shows that the call with false wrote no
    // traceback. The four lines left are the record, the traceback's heading, the place and the
    // exception.
    lines = lines.mid(plain + 1);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" - ActionHandler - ERROR - Open failed: boom")));
    EXPECT_EQ(lines[1], QStringLiteral("Traceback (most recent call last):"));
    EXPECT_TRUE(lines[2].contains(QStringLiteral("logging_test.cpp\", line "))) << lines[2].toStdString();
    EXPECT_EQ(lines[3], QStringLiteral("std::runtime_error: boom"));
}

// Text that holds control characters stays inside its own record: a message
// keeps its own lines, each after the first indented so that it cannot pass
// for a record; other control characters are escaped; the traceback keeps
// its own lines, and the exception text in it is escaped.
TEST(ProcessLoggers, ControlCharactersInLoggedTextCannotForgeRecords)
{
    // What is logged and what the first line of its record must then show.
    struct Case {
        QString message;
        QString written;
    };
    // Without its leading newline this text matches kRecordLine in full, so it would pass for a
    // record if it were written at the start of a line.
    const QString forged = QStringLiteral("\n2024-01-01 00:00:00 - __main__ - INFO - Activated existing instance");
    const QString continued = QStringLiteral("    2024-01-01 00:00:00 - __main__ - INFO - Activated existing instance");
    const Case cases[] = {
        {QStringLiteral("Extracting a.txt") + forged, QStringLiteral("Extracting a.txt")},
        {QStringLiteral("cr\rtab\tnul") + QChar(0) + QStringLiteral("esc\x1b" "del\x7f"),
         QStringLiteral("cr\\rtab\\tnul\\x00esc\\x1bdel\\x7f")},
        {QStringLiteral("next line") + QChar(0x85) + QStringLiteral("sep") + QChar(0x2028) + QChar(0x2029),
         QStringLiteral("next line\\x85sep\\u2028\\u2029")},
        {QStringLiteral("Ünïcode 名前 stays"), QStringLiteral("Ünïcode 名前 stays")},
    };
    Logger& logger = get_logger(QStringLiteral("ExtractWorker"));
    for (const Case& c : cases) logger.info(c.message);
    try {
        throw std::runtime_error(("Cannot read " + forged).toStdString());
    } catch (...) {
        logger.exception(QStringLiteral("Failed:") + forged);
    }

    QStringList lines = process_log_lines();
    const qsizetype first = lines.indexOf(QRegularExpression(QStringLiteral(".* - ExtractWorker - INFO - Extracting a.txt$")));
    ASSERT_GE(first, 0);
    lines = lines.mid(first);
    // Five records, four from info and one from exception, and five further lines: the
    // continuation of two messages, then the traceback's heading, its place and the exception
    // text.
    ASSERT_EQ(lines.size(), 5 + 5) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[1], continued);
    // Taking out the first message's continuation lines up lines[i] with cases[i] for the loop,
    // and moves the later lines up by one.
    lines.removeAt(1);
    for (int i = 0; i < 4; ++i) {
        const auto match = kRecordLine.match(lines[i]);
        ASSERT_TRUE(match.hasMatch()) << lines[i].toStdString();
        EXPECT_EQ(match.captured(3), cases[i].written);
    }
    EXPECT_TRUE(lines[4].endsWith(QStringLiteral(" - ERROR - Failed:")));
    EXPECT_EQ(lines[5], continued);
    EXPECT_EQ(lines[6], QStringLiteral("Traceback (most recent call last):"));
    // In the exception text the newline has become a backslash and an "n", so the text stays on
    // one line, whereas the message above kept its line break.
    EXPECT_EQ(lines[8], QStringLiteral("std::runtime_error: Cannot read \\n2024-01-01 00:00:00 - __main__ - INFO - "
                                       "Activated existing instance"));
    // Only the five records start like one.
    EXPECT_EQ(lines.filter(kRecordLine).size(), 5);
}

// GoogleTest runs suites named like this one before the others, so the child process sets up
// logging itself through get_logger. The exception leaves the thread's function, which ends the
// process before join returns.
TEST(ProcessLoggersDeathTest, UncaughtExceptionIsLoggedAndReported)
{
    EXPECT_DEATH(
        {
            get_logger(QStringLiteral("any"));
            std::thread([] { throw std::logic_error("kaboom"); }).join();
        },
        "Uncaught exception:\nTraceback(.|\n)*std::logic_error: kaboom");

    // The child wrote to the same log folder, so its record can be read here after its death.
    const QStringList lines = process_log_lines();
    const qsizetype record = lines.indexOf(QRegularExpression(QStringLiteral(".* - root - ERROR - Uncaught exception:$")));
    ASSERT_GE(record, 0);
    EXPECT_TRUE(lines.mid(record).contains(QStringLiteral("std::logic_error: kaboom")));
}

}  // namespace

int main(int argc, char** argv)
{
    QTemporaryDir state_home;
    g_state_home = state_home.path();
    // Has to happen before the first get_logger call, which sets up the process-wide log in the
    // folder found then. The temporary folder lives until main returns, after the last test.
    setenv("XDG_STATE_HOME", QFile::encodeName(g_state_home).constData(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
