// `vardex-bench extract` over a target that already holds files, on storage
// made slow (and, in some cases, without unnamed temporary files) by the
// slow_storage preload: an interrupt leaves every file the run had not
// reached as it was, a replaced file keeps its permissions and owner, the
// progress moves with the bytes, and a failure names its file and reason.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>

#include "../iso/IsoTestSupport.h"
#include "../support/ProgressHolding.h"
#include "../support/SlowStorage.h"

namespace {

using iso_test::ProcessResult;
using iso_test::read_file;
using iso_test::write_file;
using testsupport::slow_storage;

QString bench_program() { return qEnvironmentVariable("VARDEX_BUILD_DIR") + "/vardex-bench"; }

ProcessResult bench(const QStringList& arguments) { return iso_test::run(bench_program(), arguments); }

QStringList lines_of(const QByteArray& text) { return QString::fromUtf8(text).split('\n', Qt::SkipEmptyParts); }

void make_image(const QString& source, const QString& image)
{
    iso_test::run_ok("xorriso", {"-as", "mkisofs", "-quiet", "-J", "-R", "-o", image, source});
}

struct FileState {
    QByteArray content;
    ino_t inode = 0;
    mode_t mode = 0;
    uid_t owner = 0;
};

FileState state_of(const QString& path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) return {};
    return {read_file(path), status.st_ino, mode_t(status.st_mode & 07777), status.st_uid};
}

// The files `vardex-bench list` names, in the order extraction goes through them.
QStringList files_in_list_order(const QString& image)
{
    QStringList files;
    for (const QString& line : lines_of(iso_test::run_ok(bench_program(), {"list", image})))
        if (line.startsWith("f ")) files << line.section(' ', 2);
    return files;
}

// Hidden names left anywhere below `root`.
QStringList hidden_below(const QString& root)
{
    QStringList hidden;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        if (const QString path = it.next(); it.fileName().startsWith(".vardex-")) hidden << path;
    return hidden;
}

// A run of `vardex-bench extract` that something happens to while it goes.
struct SteeredRun {
    bool reached = false;  // the awaited report came, and the action was taken
    bool finished = false;
    QProcess::ExitStatus status = QProcess::NormalExit;
    int exit_code = -1;
    QByteArray err;  // all it printed on standard error
};

// The entries done that a progress line's label counts ("Extracting files
// (n/N)" or "Extracting items: (n/N) | Current item: ..."), -1 for none.
int label_count(const QString& line)
{
    static const QRegularExpression count("Extracting (?:files |items: )\\((\\d+)/\\d+\\)");
    const QRegularExpressionMatch match = count.match(line);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// The most entries done that the labels printed in `err` count.
int most_counted(const QByteArray& err)
{
    int most = -1;
    for (const QString& line : lines_of(err)) most = std::max(most, label_count(line));
    return most;
}

// Runs `vardex-bench extract IMAGE TARGET --progress` in `environment`, and
// calls `act` with its process once its label has counted `awaited` entries
// done.
SteeredRun extract_steered(const QString& image, const QString& target, const QProcessEnvironment& environment,
                           int awaited, const std::function<void(QProcess&)>& act)
{
    SteeredRun result;
    QProcess run;
    run.setProcessEnvironment(environment);
    run.start(bench_program(), {"extract", image, target, "--progress"});
    if (!run.waitForStarted(10000)) return result;
    QElapsedTimer waited;
    waited.start();
    while (most_counted(result.err) < awaited && run.state() == QProcess::Running && waited.elapsed() < 60000) {
        run.waitForReadyRead(20);
        result.err += run.readAllStandardError();
    }
    result.reached = most_counted(result.err) >= awaited;
    if (result.reached) act(run);
    result.finished = run.waitForFinished(30000);
    result.status = run.exitStatus();
    result.exit_code = run.exitCode();
    result.err += run.readAllStandardError();
    return result;
}

// ---------------------------------------------------------------- interrupt --

// How an extraction interrupted by a signal ended.
struct Interrupted : SteeredRun {
    int reported = 0;  // the entries it had reported as done when it ended
};

// Runs `vardex-bench extract IMAGE TARGET --progress` (of `entries` entries)
// on storage slowed to 40 ms a write, and sends `signal` once the label has
// counted 21 entries done, and again `again_after_ms` later unless that is
// negative. What it reported done is what the counts after each entry's
// turn ("Extracting files (n/N)") said: the label's other counts follow the
// bar, which runs ahead with the files filled ahead.
Interrupted interrupt_extraction(const QString& image, const QString& target, int entries, int signal,
                                 bool without_tmpfile, int again_after_ms = -1)
{
    Interrupted result;
    static_cast<SteeredRun&>(result) = extract_steered(
        image, target, slow_storage(0, 40000, without_tmpfile), 21, [signal, again_after_ms](QProcess& run) {
            ::kill(pid_t(run.processId()), signal);
            if (again_after_ms < 0) return;
            QThread::msleep(again_after_ms);
            ::kill(pid_t(run.processId()), signal);
        });
    const QRegularExpression count(QStringLiteral("Extracting files \\((\\d+)/%1\\)").arg(entries));
    for (auto match = count.globalMatch(QString::fromUtf8(result.err)); match.hasNext();)
        result.reported = std::max(result.reported, match.next().captured(1).toInt() - 1);
    return result;
}

struct Interrupt {
    const char* name;
    int signal;
    bool without_tmpfile;      // as on vfat, exFAT or NFS: hidden temporary files instead
    int again_after_ms = -1;  // the same signal a second time, so much later (while the first is handled)
};

class BenchInterruptedExtract : public ::testing::TestWithParam<Interrupt> {};

// 120 files large enough to be filled ahead on several threads, each
// already in the target in an older version (mode 0600), writes slowed to
// 80 ms a file (two writes); the signal comes once the label has counted
// the folder and 20 files done. Every file is then either the image's whole
// version, for a prefix of the list no longer than what was reported (and
// the entries under way), or the old file untouched: same inode, same
// content, same mode. No temporary file or folder is left behind, also
// where the signal comes a second time while the first is being handled.
TEST_P(BenchInterruptedExtract, LeavesEveryFileNotReachedAsItWas)
{
    QTemporaryDir work;
    const QString source = work.filePath("source");
    for (int i = 0; i < 120; ++i)
        write_file(source + QStringLiteral("/F/f%1").arg(i, 3, 10, QLatin1Char('0')),
                   QByteArray("new ") + QByteArray::number(i) + QByteArray(300000, 'n'));
    const QString image = work.filePath("image.iso");
    make_image(source, image);
    const QStringList files = files_in_list_order(image);
    ASSERT_EQ(files.size(), 120);

    const QString target = work.filePath("target");
    std::map<QString, FileState> before;
    for (const QString& file : files) {
        write_file(target + file, "old " + file.toUtf8());
        ASSERT_EQ(::chmod(QFile::encodeName(target + file).constData(), 0600), 0);
        before[file] = state_of(target + file);
    }

    const Interrupted run = interrupt_extraction(image, target, 121, GetParam().signal, GetParam().without_tmpfile,
                                                 GetParam().again_after_ms);
    ASSERT_TRUE(run.reached) << run.err.toStdString();  // the folder F, then 20 files
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.status, QProcess::CrashExit);
    const int reported = run.reported;

    int replaced = 0;
    for (const QString& file : files) {
        const FileState now = state_of(target + file);
        if (now.content == read_file(source + file)) {
            EXPECT_EQ(replaced, files.indexOf(file)) << "replaced out of turn: " << file.toStdString();
            EXPECT_EQ(now.mode, mode_t(0600)) << file.toStdString();
            ++replaced;
            continue;
        }
        EXPECT_EQ(now.content, before[file].content) << file.toStdString();
        EXPECT_EQ(now.inode, before[file].inode) << file.toStdString();
        EXPECT_EQ(now.mode, before[file].mode) << file.toStdString();
    }
    // Those under way may have been placed while their reports were still
    // on the way to the printing thread (a few, on a busy machine); those
    // filled ahead never are.
    EXPECT_GE(replaced, reported);
    EXPECT_LE(replaced, reported + 10) << replaced << " files replaced, " << reported << " reported";
    EXPECT_EQ(QDir(target + "/F").entryList(QDir::Files | QDir::Hidden).size(), 120)
        << QDir(target + "/F").entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
    EXPECT_EQ(hidden_below(target), QStringList{});
}

INSTANTIATE_TEST_SUITE_P(Signals, BenchInterruptedExtract,
                         ::testing::Values(Interrupt{"Interrupt", SIGINT, false},
                                           Interrupt{"Terminate", SIGTERM, false},
                                           Interrupt{"InterruptWithoutUnnamedFiles", SIGINT, true},
                                           Interrupt{"TerminateWithoutUnnamedFiles", SIGTERM, true},
                                           Interrupt{"InterruptTwice", SIGINT, false, 3},
                                           Interrupt{"InterruptTwiceWithoutUnnamedFiles", SIGINT, true, 3},
                                           Interrupt{"InterruptAgainDuringTheCleanUp", SIGINT, false, 40}),
                         [](const ::testing::TestParamInfo<Interrupt>& param) { return param.param.name; });

// A fresh target and many small folders, which the run makes ahead of their
// turn under hidden names, on storage slowed to 40 ms a write; the signal
// comes once 20 entries are reported. What is left is a prefix of the list
// a little longer than what was reported at most (the entries under way):
// no hidden folder or file, and no folder beyond it. With and without
// unnamed files.
TEST(BenchExtract, AnInterruptLeavesNoFolderMadeAhead)
{
    for (const bool without_tmpfile : {false, true}) {
        QTemporaryDir work;
        const QString source = work.filePath("source");
        for (int f = 0; f < 40; ++f)
            for (int i = 0; i < 3; ++i)
                write_file(source + QStringLiteral("/G%1/f%2").arg(f, 2, 10, QLatin1Char('0')).arg(i), "tiny");
        const QString image = work.filePath("image.iso");
        make_image(source, image);

        const QString target = work.filePath("target");
        const Interrupted run = interrupt_extraction(image, target, 160, SIGINT, without_tmpfile);
        ASSERT_TRUE(run.reached) << run.err.toStdString();
        ASSERT_TRUE(run.finished);
        const int reported = run.reported;

        const QStringList hidden =
            QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).filter(".vardex-");
        EXPECT_TRUE(hidden.isEmpty()) << hidden.join(' ').toStdString();
        // Folder Gnn is entry 4 * nn of the list.
        const QStringList folders = QDir(target).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& folder : folders) {
            EXPECT_LE(4 * folder.mid(1).toInt(), reported + 10) << folder.toStdString() << ", " << reported << " reported";
            const QStringList inside =
                QDir(target + "/" + folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
            EXPECT_TRUE(inside.filter(".vardex-").isEmpty()) << inside.join(' ').toStdString();
        }
        EXPECT_GE(folders.size(), reported / 4);
    }
}

// ------------------------------------------------------- replacing a file --

// A file extracted over an existing one keeps the old file's permissions
// and, where the system lets us (root), its owner; a link standing at the
// name is replaced, never followed. With and without unnamed files.
TEST(BenchExtract, AReplacedFileKeepsItsPermissionsAndOwner)
{
    for (const bool without_tmpfile : {false, true}) {
        QTemporaryDir work;
        write_file(work.filePath("source/private.txt"), "new private");
        write_file(work.filePath("source/shared.txt"), "new shared");
        write_file(work.filePath("source/linked.txt"), "new linked");
        const QString image = work.filePath("image.iso");
        make_image(work.filePath("source"), image);

        const QString target = work.filePath("target");
        write_file(target + "/private.txt", "old private");
        write_file(target + "/shared.txt", "old shared");
        write_file(work.filePath("elsewhere.txt"), "not to be touched");
        ASSERT_TRUE(QFile::link(work.filePath("elsewhere.txt"), target + "/linked.txt"));
        ASSERT_EQ(::chmod(QFile::encodeName(target + "/private.txt").constData(), 0600), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(target + "/shared.txt").constData(), 0664), 0);
        const passwd* nobody = ::getpwnam("nobody");
        const bool can_give_away = ::geteuid() == 0 && nobody;
        if (can_give_away) {
            ASSERT_EQ(::chown(QFile::encodeName(target + "/shared.txt").constData(), nobody->pw_uid, nobody->pw_gid), 0);
        }

        QProcess run;
        run.setProcessEnvironment(slow_storage(0, 0, without_tmpfile));
        run.start(bench_program(), {"extract", image, target});
        ASSERT_TRUE(run.waitForFinished(60000))
            << run.errorString().toStdString() << "\n" << run.readAllStandardError().toStdString();
        ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();

        EXPECT_EQ(state_of(target + "/private.txt").content, "new private");
        EXPECT_EQ(state_of(target + "/private.txt").mode, mode_t(0600));
        EXPECT_EQ(state_of(target + "/shared.txt").content, "new shared");
        EXPECT_EQ(state_of(target + "/shared.txt").mode, mode_t(0664));
        if (can_give_away) {
            EXPECT_EQ(state_of(target + "/shared.txt").owner, nobody->pw_uid);
        }
        EXPECT_FALSE(QFileInfo(target + "/linked.txt").isSymLink());
        EXPECT_EQ(state_of(target + "/linked.txt").content, "new linked");
        EXPECT_EQ(read_file(work.filePath("elsewhere.txt")), "not to be touched");
    }
}

// --------------------------------------------------------------- progress --

// Two files of 48 MiB on storage that writes about 60 MiB/s, filled side by
// side: the percentage printed moves while the data moves, never back, no
// value standing while more than a quarter of the data was written, and the
// text names the second file once the bar has reached it, before the first
// is done.
TEST(BenchExtract, ProgressMovesWithTheBytesOfLargeFiles)
{
    QTemporaryDir work;
    QByteArray data(48 << 20, '\0');
    for (int i = 0; i < data.size(); i += 4096) data[i] = char(i / 4096);
    for (int i = 1; i <= 2; ++i) write_file(work.filePath(QStringLiteral("source/big_%1.bin").arg(i)), data);
    const QString image = work.filePath("image.iso");
    make_image(work.filePath("source"), image);

    QProcess run;
    run.setProcessEnvironment(testsupport::telling_writes(slow_storage(16000)));
    run.start(bench_program(), {"extract", image, work.filePath("target"), "--progress"});
    ASSERT_TRUE(run.waitForFinished(120000)) << run.errorString().toStdString();
    ASSERT_EQ(run.exitCode(), 0);
    // (bytes written by then, percent) of each progress line, and the lines
    QList<QPair<qint64, int>> reports;
    QStringList lines;
    for (const testsupport::WrittenLine& line : testsupport::lines_by_bytes_written(run.readAllStandardError())) {
        bool number = false;
        const int percent = line.text.left(line.text.indexOf('%')).trimmed().toInt(&number);
        if (!number) continue;
        reports.append({line.written, percent});
        lines << line.text;
    }
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_EQ(reports.last().second, 100);
    for (qsizetype i = 1; i < reports.size(); ++i)
        EXPECT_GE(reports[i].second, reports[i - 1].second) << lines[i].toStdString();
    const qsizetype first_done = lines.indexOf(QRegularExpression(".*Extracting files \\(1/2\\)"));
    const qsizetype second_named = lines.indexOf(QRegularExpression(".*Current item: big_2\\.bin"));
    ASSERT_GE(first_done, 0);
    EXPECT_TRUE(second_named >= 0 && second_named < first_done) << lines.join('\n').toStdString();

    // From the first report to the last: the run as its progress shows it.
    const testsupport::ProgressHolding holding = testsupport::longest_holding(reports);
    ASSERT_GT(holding.run, 2 * data.size() * 3 / 4) << "the slow storage did not tell the writes";
    EXPECT_LE(holding.longest * 4, holding.run)
        << holding.value << "% stood while " << holding.longest << " of " << holding.run << " bytes were written";
}

// What the progress window's label says while the data reaches the disk
// slowly, case by case: the files of the image (path, MiB) in list order,
// and a file put in the target beforehand at the name of a folder.
struct LabelCase {
    const char* name;
    QList<QPair<QString, int>> files;
    QString standing;
};

void PrintTo(const LabelCase& c, std::ostream* out) { *out << c.name; }

class BenchExtractLabel : public ::testing::TestWithParam<LabelCase> {};

// In every case the label names the entry being written and counts the
// entries done, never going back: no entry named before one named already,
// no count below one shown already; the bar never goes back either, and the
// run ends at 100. Files filled side by side are counted as the bar reaches
// them, not all at the end; an entry below a folder that failed is never
// named, since it is never written.
TEST_P(BenchExtractLabel, NamesTheEntryWrittenAndCountsThoseDoneNeverGoingBack)
{
    const LabelCase& c = GetParam();
    QTemporaryDir work;
    qint64 data = 0;
    for (const auto& [path, mib] : c.files) {
        write_file(work.filePath("source/" + path), QByteArray(qsizetype(mib) << 20, path.back().toLatin1()));
        data += qint64(mib) << 20;
    }
    const QString image = work.filePath("image.iso");
    make_image(work.filePath("source"), image);
    // Each entry's place in the list, by its name.
    QHash<QString, int> place;
    for (const QString& line : lines_of(iso_test::run_ok(bench_program(), {"list", image})))
        if (line.startsWith("d ") || line.startsWith("f ")) place.insert(line.section('/', -1), int(place.size()));
    const QString target = work.filePath("target");
    if (!c.standing.isEmpty()) write_file(target + "/" + c.standing, "a file");

    QProcess run;
    run.setProcessEnvironment(testsupport::telling_writes(slow_storage(16000)));
    run.start(bench_program(), {"extract", image, target, "--progress"});
    ASSERT_TRUE(run.waitForFinished(120000)) << run.errorString().toStdString();
    EXPECT_EQ(run.exitCode(), c.standing.isEmpty() ? 0 : 1);

    static const QRegularExpression progress_line("^(\\d+)% (.*)$");
    static const QRegularExpression named("^Extracting (.*)\\.\\.\\.$|Current item: (.*)$");
    QString shown;  // the lines, for the failure messages
    int bar = 0;
    int entry = -1;
    int count = 0;
    QList<QPair<qint64, int>> first_counted;  // (data written, count) where each count was first shown
    for (const testsupport::WrittenLine& line : testsupport::lines_by_bytes_written(run.readAllStandardError())) {
        const QRegularExpressionMatch progress = progress_line.match(line.text);
        if (!progress.hasMatch()) continue;
        shown += QString::number(line.written) + " bytes written: " + line.text + '\n';
        const QString text = progress.captured(2);
        EXPECT_GE(progress.captured(1).toInt(), bar) << shown.toStdString();
        bar = progress.captured(1).toInt();
        if (const QRegularExpressionMatch name = named.match(text); name.hasMatch()) {
            const QString entry_name = name.captured(1) + name.captured(2);
            ASSERT_TRUE(place.contains(entry_name)) << shown.toStdString();
            EXPECT_GE(place.value(entry_name), entry) << shown.toStdString();
            entry = place.value(entry_name);
            const bool below_failed = !c.standing.isEmpty() && std::any_of(c.files.begin(), c.files.end(), [&](const auto& file) {
                return file.first == c.standing + "/" + entry_name;
            });
            EXPECT_FALSE(below_failed) << "an entry below the folder that failed: " << shown.toStdString();
        }
        if (const int counted = label_count(text); counted >= 0) {
            EXPECT_GE(counted, count) << shown.toStdString();
            if (counted > count) first_counted.append({line.written, counted});
            count = std::max(count, counted);
        }
    }
    EXPECT_EQ(bar, 100) << shown.toStdString();
    if (!c.standing.isEmpty()) return;
    // Files filled side by side: the count k shows before four fifths of the
    // data of file k + 1 is written.
    const int files = int(c.files.size());
    for (const auto& [written, counted] : first_counted) {
        if (counted < files) {
            EXPECT_LT(written * 10 * files, data * (10 * counted + 8)) << counted << "\n" << shown.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BenchExtractLabel,
    ::testing::Values(LabelCase{"ThreeLargeFilesFilledSideBySide", {{"big_1.bin", 24}, {"big_2.bin", 24}, {"big_3.bin", 24}}, {}},
                      LabelCase{"AFolderFailsBeforeLargeFiles",
                                {{"A/a_1.bin", 4}, {"A/a_2.bin", 4}, {"A/a_3.bin", 4}, {"B.bin", 16}, {"C.bin", 16}},
                                "A"}),
    [](const ::testing::TestParamInfo<LabelCase>& param) { return param.param.name; });

// ------------------------------------------------------------------ texts --

// One line per cause, naming the path: a folder link in the target is one
// failed entry (its entries are counted in that line, not failed one by
// one), a file the disk cannot take names the file and the reason, and a
// target that cannot be made says why.
TEST(BenchExtract, FailuresNameThePathAndTheReason)
{
    QTemporaryDir work;
    for (int i = 0; i < 30; ++i) write_file(work.filePath(QStringLiteral("source/dir/f%1").arg(i)), "f");
    write_file(work.filePath("source/top.txt"), "top");
    write_file(work.filePath("source/large.bin"), QByteArray(300000, 'L'));
    const QString image = work.filePath("image.iso");
    make_image(work.filePath("source"), image);

    const QString target = work.filePath("target");
    QDir().mkpath(target);
    QDir().mkpath(work.filePath("elsewhere"));
    ASSERT_TRUE(QFile::link(work.filePath("elsewhere"), target + "/dir"));
    // Writes beyond 100,000 bytes fail with "File too large".
    const ProcessResult limited =
        iso_test::run("sh", {"-c", "trap '' XFSZ; exec prlimit --fsize=100000 \"$@\"", "sh", bench_program(), "extract",
                             image, target});
    EXPECT_EQ(limited.exit_code, 1);
    const QStringList error_lines = lines_of(limited.err).filter(QRegularExpression("^error: "));
    ASSERT_EQ(error_lines.size(), 1) << limited.err.toStdString();
    const QString error = error_lines.first();
    EXPECT_TRUE(error.contains("Successfully extracted: 1 Failed items: dir, large.bin ")) << error.toStdString();
    EXPECT_EQ(error.count("Failed to extract "), 2) << error.toStdString();
    EXPECT_TRUE(error.contains(QRegularExpression("Failed to extract dir: [^:]*'" + QRegularExpression::escape(target) +
                                                  "/dir': a file or a link stands there \\(the 30 entries inside it "
                                                  "were not extracted\\)")))
        << error.toStdString();
    EXPECT_TRUE(error.contains(QRegularExpression("Failed to extract large.bin: [^:]*" +
                                                  QRegularExpression::escape(target) + "/large.bin'?: File too large")))
        << error.toStdString();
    EXPECT_EQ(lines_of(limited.err).filter(" - ERROR - ").size(), 4) << limited.err.toStdString();
    EXPECT_TRUE(QDir(work.filePath("elsewhere")).isEmpty());

    write_file(work.filePath("occupied"), "a file");
    const ProcessResult occupied = bench({"extract", image, work.filePath("occupied/out")});
    EXPECT_EQ(occupied.exit_code, 1);
    EXPECT_TRUE(occupied.err.contains(work.filePath("occupied").toUtf8())) << occupied.err.toStdString();
    EXPECT_TRUE(occupied.err.contains("is a file")) << occupied.err.toStdString();
}

// --------------------------------------------------- network file systems --

// The environment of a run on a disk that behaves like NFS (the
// network_disk preload: no rename flags, no unnamed files), with `settings`.
QProcessEnvironment network_disk(const QMap<QString, QString>& settings = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LD_PRELOAD", qEnvironmentVariable("VARDEX_BUILD_DIR") + "/libvardex_network_disk.so");
    for (auto setting = settings.begin(); setting != settings.end(); ++setting)
        environment.insert(setting.key(), setting.value());
    return environment;
}

// `vardex-bench extract IMAGE TARGET` in `environment`, allowed `open_files`
// open files (by default the usual limit of 1,024).
ProcessResult extract_with_1024_files(const QString& image, const QString& target,
                                      const QProcessEnvironment& environment, int open_files = 1024)
{
    QProcess run;
    run.setProcessEnvironment(environment);
    run.start("prlimit", {QStringLiteral("--nofile=%1").arg(open_files), "--", bench_program(), "extract", image, target});
    ProcessResult result;
    if (!run.waitForStarted(10000) || !run.waitForFinished(120000)) return result;
    result.exit_code = run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1;
    result.out = run.readAllStandardOutput();
    result.err = run.readAllStandardError();
    return result;
}

// 1,500 folders of one file each, extracted onto a disk like NFS with 1,024
// descriptors: whole, into a fresh target and over the first extraction,
// with nothing hidden left behind. The run learns at the first refusal that
// the disk takes no rename flags and has no unnamed files, and the folders
// it makes ahead take their names all the same.
TEST(BenchExtractOnANetworkDisk, ManyFoldersExtractWholeFreshAndOverThemselves)
{
    QTemporaryDir work;
    const QString source = work.filePath("source");
    for (int i = 0; i < 1500; ++i)
        write_file(source + QStringLiteral("/D%1/file.txt").arg(i, 4, 10, QLatin1Char('0')),
                   "file " + QByteArray::number(i));
    const QString image = work.filePath("image.iso");
    make_image(source, image);

    const QStringList whole = iso_test::tree_snapshot(source);
    const QString target = work.filePath("target");
    const QString report = work.filePath("report.txt");
    for (const char* round : {"fresh", "over itself"}) {
        const ProcessResult run =
            extract_with_1024_files(image, target, network_disk({{"VARDEX_NETWORK_DISK_REPORT", report}}));
        ASSERT_EQ(run.exit_code, 0) << round << ": " << run.err.left(2000).toStdString();
        EXPECT_EQ(iso_test::tree_snapshot(target), whole) << round;
        ASSERT_EQ(lines_of(read_file(report)).size(), 3) << round;
        for (const QString& line : lines_of(read_file(report))) {
            const int count = line.section(": ", 1).toInt();
            EXPECT_LE(count, line.startsWith("removed") ? 0 : 1) << round << ": " << line.toStdString();
        }
    }
}

// 2,000 files in 20 folders, extracted by a process allowed few open files,
// on a disk like NFS and on one with unnamed files: whole, into a fresh
// target and over the first extraction, and within the limit all along (a
// run that met it would log that it waited for descriptors).
TEST(BenchExtractOnANetworkDisk, FewOpenFilesAllowedStillExtractWhole)
{
    QTemporaryDir work;
    const QString source = work.filePath("source");
    for (int folder = 0; folder < 20; ++folder)
        for (int file = 0; file < 100; ++file)
            write_file(source + QStringLiteral("/D%1/f%2.txt").arg(folder, 2, 10, QLatin1Char('0')).arg(file),
                       "file " + QByteArray::number(folder * 100 + file));
    const QString image = work.filePath("image.iso");
    make_image(source, image);
    const QStringList whole = iso_test::tree_snapshot(source);

    const struct {
        const char* disk;
        int open_files;
        QProcessEnvironment environment;
    } cases[] = {
        {"network disk", 64, network_disk()},
        {"network disk", 32, network_disk()},
        {"local disk", 64, QProcessEnvironment::systemEnvironment()},
    };
    for (const auto& row : cases) {
        const QString target = work.filePath(QStringLiteral("%1-%2").arg(row.disk).arg(row.open_files));
        for (const char* round : {"fresh", "over itself"}) {
            const ProcessResult run = extract_with_1024_files(image, target, row.environment, row.open_files);
            const std::string name = std::string(row.disk) + ", " + std::to_string(row.open_files) + " files, " + round;
            ASSERT_EQ(run.exit_code, 0) << name << ": " << run.err.left(2000).toStdString();
            EXPECT_EQ(iso_test::tree_snapshot(target), whole) << name;
            EXPECT_FALSE(run.err.contains("Too many open files")) << name << ": " << run.err.left(2000).toStdString();
        }
        EXPECT_EQ(hidden_below(target), QStringList{}) << row.disk;
    }
}

// A file whose closing fails (as NFS reports a write that the server
// refused): that file fails, named with the reason, and nothing of it takes
// its name: the older version there stays exactly as it was, and a new name
// stays free. The other files are extracted, nothing hidden is left. Also
// where the disk has unnamed files, whose closing waits for a writing
// thread once they have taken their names.
TEST(BenchExtractOnANetworkDisk, AFileWhoseClosingFailsIsAFailedFileAndReplacesNothing)
{
    QTemporaryDir work;
    const QByteArray refused(4242, 'r');
    write_file(work.filePath("source/a.txt"), "first");
    write_file(work.filePath("source/new.bin"), refused);
    write_file(work.filePath("source/old.bin"), refused);
    write_file(work.filePath("source/taken.txt"), "taken");
    const QString image = work.filePath("image.iso");
    make_image(work.filePath("source"), image);

    for (const char* unnamed_files : {"", "1"}) {
        const QString target = work.filePath(QStringLiteral("target%1").arg(unnamed_files));
        write_file(target + "/old.bin", "the older version");
        ASSERT_EQ(::chmod(QFile::encodeName(target + "/old.bin").constData(), 0640), 0);
        const FileState before = state_of(target + "/old.bin");

        QMap<QString, QString> settings{{"VARDEX_CLOSE_FAILS_AT_SIZE", "4242"}};
        if (*unnamed_files) settings.insert("VARDEX_NETWORK_DISK_UNNAMED_FILES", unnamed_files);
        const ProcessResult run = extract_with_1024_files(image, target, network_disk(settings));
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_TRUE(run.err.contains("Successfully extracted: 2 ")) << run.err.toStdString();
        for (const char* name : {"old.bin", "new.bin"})
            EXPECT_TRUE(run.err.contains(QStringLiteral("Failed to extract %1: Cannot write file '%2/%1': Input/output error")
                                             .arg(name, target)
                                             .toUtf8()))
                << run.err.toStdString();
        const FileState after = state_of(target + "/old.bin");
        EXPECT_EQ(after.content, before.content);
        EXPECT_EQ(after.inode, before.inode);
        EXPECT_EQ(after.mode, before.mode);
        EXPECT_FALSE(QFileInfo::exists(target + "/new.bin"));
        EXPECT_EQ(read_file(target + "/taken.txt"), "taken");
        EXPECT_EQ(hidden_below(target), QStringList());
    }
}

// An interrupt handled while files filled ahead under hidden names (the
// disk has no unnamed files) are being put at their names, with SIGINT and
// SIGTERM alike: the run is stopped before the hidden files are removed, so
// that no entry is reported failed for a hidden file taken away under it.
// Nothing hidden stays, and every file at its name is whole.
TEST(BenchExtractOnANetworkDisk, AnInterruptWhileFilesArePlacedReportsNoFailure)
{
    QTemporaryDir work;
    const QString source = work.filePath("source");
    for (int f = 0; f < 4; ++f)
        for (int i = 0; i < 100; ++i)
            write_file(source + QStringLiteral("/F%1/f%2").arg(f).arg(i, 3, 10, QLatin1Char('0')),
                       "file " + QByteArray::number(i));
    const QString image = work.filePath("image.iso");
    make_image(source, image);

    for (const int signal : {SIGINT, SIGTERM}) {
        const QString target = work.filePath(QStringLiteral("target%1").arg(signal));
        QProcess run;
        QProcessEnvironment environment = network_disk({{"VARDEX_NETWORK_DISK_INTERRUPT_AT_PLACING", "60"}});
        if (signal == SIGTERM) environment.insert("VARDEX_NETWORK_DISK_INTERRUPT_SIGNAL", "TERM");
        run.setProcessEnvironment(environment);
        run.start(bench_program(), {"extract", image, target, "--progress"});
        ASSERT_TRUE(run.waitForFinished(60000)) << run.errorString().toStdString();
        const QByteArray printed = run.readAllStandardOutput() + run.readAllStandardError();
        EXPECT_EQ(run.exitStatus(), QProcess::CrashExit) << printed.toStdString();
        EXPECT_FALSE(printed.contains("Failed to extract")) << printed.toStdString();
        EXPECT_FALSE(printed.contains(" - ERROR - ")) << printed.toStdString();
        EXPECT_EQ(hidden_below(target), QStringList());
        int whole = 0;
        for (QDirIterator it(target, QDir::Files, QDirIterator::Subdirectories); it.hasNext(); ++whole) {
            const QString path = it.next();
            EXPECT_EQ(read_file(path), read_file(source + path.mid(target.size()))) << path.toStdString();
        }
        EXPECT_GE(whole, 50);
    }
}

// The environment of a run on a disk like NFS that writes slowly: 25 ms a
// file at least.
QProcessEnvironment slow_network_disk()
{
    QProcessEnvironment environment = slow_storage(0, 25000);
    environment.insert("LD_PRELOAD", environment.value("LD_PRELOAD") + " " + network_disk().value("LD_PRELOAD"));
    return environment;
}

// A folder moved away while the run makes folders ahead in it and fills
// files ahead (under hidden names: the disk has no unnamed files), and in
// the second case replaced by a link to a folder elsewhere: nothing hidden
// stays behind in it. The run goes on in a new folder at its path; through
// the link nothing is written, and each folder below it fails.
TEST(BenchExtractOnANetworkDisk, AFolderMovedAwayDuringTheRunKeepsNothingHidden)
{
    QTemporaryDir work;
    const QString source = work.filePath("source");
    for (int f = 0; f < 20; ++f)
        for (const char* name : {"a", "b"})
            write_file(source + QStringLiteral("/F/G%1/%2").arg(f, 2, 10, QLatin1Char('0')).arg(name), "tiny");
    const QString image = work.filePath("image.iso");
    make_image(source, image);

    for (const bool replaced_by_a_link : {false, true}) {
        const QString round = replaced_by_a_link ? "link" : "moved";
        const QString target = work.filePath("target-" + round);
        const QString moved = work.filePath("moved-" + round);
        const QString elsewhere = work.filePath("elsewhere-" + round);
        QDir().mkpath(elsewhere);
        const SteeredRun run =
            extract_steered(image, target, slow_network_disk(), 11, [&](QProcess&) {
                ASSERT_TRUE(QDir().rename(target + "/F", moved));
                if (replaced_by_a_link) {
                    ASSERT_TRUE(QFile::link(elsewhere, target + "/F"));
                }
            });
        ASSERT_TRUE(run.reached && run.finished) << round.toStdString() << ": " << run.err.toStdString();
        EXPECT_EQ(run.exit_code, replaced_by_a_link ? 1 : 0) << run.err.right(2000).toStdString();
        EXPECT_EQ(hidden_below(moved), QStringList()) << round.toStdString();
        EXPECT_EQ(hidden_below(target), QStringList()) << round.toStdString();
        EXPECT_TRUE(QDir(elsewhere).isEmpty()) << round.toStdString();
    }
}

// On a disk without unnamed files the files filled ahead wait under hidden
// names. Each one swapped for a link to a file elsewhere before its turn is
// that entry's failure: the link never takes the entry's name, the file it
// leads to stays as it was, and nothing hidden stays.
TEST(BenchExtractOnANetworkDisk, ALinkSwappedInAtAFilesHiddenNameNeverTakesItsName)
{
    QTemporaryDir work;
    const QString source = work.filePath("source");
    for (int i = 0; i < 60; ++i) write_file(source + QStringLiteral("/F/f%1").arg(i, 2, 10, QLatin1Char('0')), "tiny");
    const QString image = work.filePath("image.iso");
    make_image(source, image);
    const QString victim = work.filePath("elsewhere/victim.txt");
    write_file(victim, "not to be touched");
    QDir().mkpath(work.filePath("moved"));

    const QString target = work.filePath("target");
    int swapped = 0;
    const SteeredRun run = extract_steered(image, target, slow_network_disk(), 3, [&](QProcess&) {
        for (const QString& hidden : QDir(target + "/F").entryList({".vardex-*"}, QDir::Files | QDir::Hidden)) {
            if (!QDir().rename(target + "/F/" + hidden, work.filePath("moved/" + hidden))) continue;  // placed meanwhile
            ASSERT_TRUE(QFile::link(victim, target + "/F/" + hidden));
            ++swapped;
        }
    });
    ASSERT_TRUE(run.reached && run.finished) << run.err.toStdString();
    ASSERT_GT(swapped, 0);
    EXPECT_EQ(run.exit_code, 1);
    const QStringList error_lines = lines_of(run.err).filter(QRegularExpression("^error: "));
    ASSERT_EQ(error_lines.size(), 1) << run.err.toStdString();
    const QString error = error_lines.first();
    EXPECT_TRUE(error.contains(QStringLiteral("Successfully extracted: %1 ").arg(61 - swapped))) << error.toStdString();
    EXPECT_EQ(error.count(QRegularExpression("Failed to extract f\\d\\d: Cannot write file '[^']*': the file being "
                                             "written was moved away or replaced")),
              swapped)
        << error.toStdString();
    for (const QFileInfo& entry : QDir(target + "/F").entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        EXPECT_TRUE(entry.isFile() && !entry.isSymLink()) << entry.fileName().toStdString();
    EXPECT_EQ(QDir(target + "/F").entryList(QDir::Files).size(), 60 - swapped);
    EXPECT_EQ(read_file(victim), "not to be touched");
    EXPECT_EQ(hidden_below(target), QStringList());
}

// An empty folder made at the name of a folder made ahead, before its turn,
// on a disk without rename flags: it is used as it stands (the same folder)
// and receives its files.
TEST(BenchExtractOnANetworkDisk, AnEmptyFolderMadeAtTheNameMeanwhileIsUsedAsItStands)
{
    QTemporaryDir work;
    const QString source = work.filePath("source");
    for (int f = 0; f < 40; ++f) write_file(source + QStringLiteral("/G%1/a").arg(f, 2, 10, QLatin1Char('0')), "tiny");
    const QString image = work.filePath("image.iso");
    make_image(source, image);

    const QString target = work.filePath("target");
    ino_t standing = 0;
    const SteeredRun run = extract_steered(image, target, slow_network_disk(), 3, [&](QProcess&) {
        ASSERT_TRUE(QDir().mkpath(target + "/G30"));
        standing = state_of(target + "/G30").inode;
    });
    ASSERT_TRUE(run.reached && run.finished) << run.err.toStdString();
    EXPECT_EQ(run.exit_code, 0) << run.err.right(2000).toStdString();
    EXPECT_EQ(state_of(target + "/G30").inode, standing);
    EXPECT_EQ(iso_test::tree_snapshot(target), iso_test::tree_snapshot(source));
}

}  // namespace
