// vardex-bench build and resave, run as processes: images made by the
// independent tools survive a resave byte for byte, a built image holds its
// source folder, and the progress reports and failures come out as lines.
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include "support/ImageFixtures.h"

namespace {
struct Run {
    int exit_code = -1;
    QString err;
};

Run bench(const QStringList& arguments)
{
    QProcess process;
    process.start(qEnvironmentVariable("VARDEX_BUILD_DIR") + "/vardex-bench", arguments);
    process.waitForFinished(120000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardError())};
}

// Makes a FIFO, a device node (the numbers of /dev/null) or a socket at
// `path`; false when the system does not let the test make it.
bool make_node(const QString& kind, const QString& path)
{
    const QByteArray bytes = QFile::encodeName(path);
    if (kind == "fifo") return ::mkfifo(bytes.constData(), 0644) == 0;
    if (kind == "device") return ::mknod(bytes.constData(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || std::size_t(bytes.size()) >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, bytes.constData(), std::size_t(bytes.size()));
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// Runs a program as the user nobody; -1 when it cannot.
int run_as_nobody(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setChildProcessModifier([] {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(126);
    });
    process.start(program, arguments);
    process.waitForFinished(30000);
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// What stands at a path, and its identity.
struct NodeState {
    mode_t mode = 0;
    ino_t inode = 0;
    bool operator==(const NodeState&) const = default;
};
NodeState node_state(const QString& path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) return {};
    return {status.st_mode, status.st_ino};
}

QMap<QString, QByteArray> extract_with_bsdtar(const QString& image, const QString& scratch)
{
    QDir(scratch).removeRecursively();
    QDir().mkpath(scratch);
    if (run_tool("bsdtar", {"-xf", image, "-C", scratch}) != 0) return {};
    return read_tree(scratch);
}
}  // namespace

class BenchSaveTest : public QObject {
    Q_OBJECT

    QTemporaryDir scratch;
    QString source;

private slots:
    void initTestCase()
    {
        source = scratch.path() + "/source";
        write_tree(source, {{"docs/ünïcødé näme.txt", "unicode"},
                            {"docs/" + QString(60, 'n') + ".txt", "long name"},
                            {"a/b/c/d/e/f/g/h/i/j/deep.txt", "deep"},
                            {"empty.txt", {}},
                            {"empty folder/", {}},
                            {"data.bin", QByteArray(300000, '\x5a') + QByteArray("tail")}});
        qputenv("TMPDIR", QFile::encodeName(scratch.path()));
    }

    void an_oracle_image_survives_a_resave_byte_for_byte_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QStringList>("options");
        QTest::newRow("xorriso, Joliet and Rock Ridge")
            << "xorriso" << QStringList{"-as", "mkisofs", "-quiet", "-J", "-R"};
        QTest::newRow("genisoimage, Joliet and Rock Ridge") << "genisoimage" << QStringList{"-quiet", "-J", "-R"};
        QTest::newRow("genisoimage, UDF too") << "genisoimage" << QStringList{"-quiet", "-udf", "-J", "-R"};
    }
    void an_oracle_image_survives_a_resave_byte_for_byte()
    {
        QFETCH(QString, tool);
        QFETCH(QStringList, options);
        if (!have_tool(tool) || !have_tool("7z") || !have_tool("bsdtar")) QSKIP("oracle tools missing");
        const QString in = scratch.path() + "/in.iso";
        const QString out = scratch.path() + "/out.iso";
        QFile::remove(in);
        QFile::remove(out);
        QString tool_output;
        QCOMPARE(run_tool(tool, options + QStringList{"-o", in, source}, &tool_output), 0);

        const Run resave = bench({"resave", in, out});
        QVERIFY2(resave.exit_code == 0, qPrintable(resave.err));
        const QMap<QString, QByteArray> expected = read_tree(source);
        QCOMPARE(extract_with_7z(out, scratch.path() + "/7z"), extract_with_7z(in, scratch.path() + "/7z-in"));
        QCOMPARE(extract_with_7z(out, scratch.path() + "/7z"), expected);
        QCOMPARE(extract_with_bsdtar(out, scratch.path() + "/tar"), expected);
        QVERIFY(QDir(scratch.path()).entryList({"vardex_*"}).isEmpty());
    }

    // A resave over its own input keeps every entry; tree flags choose the
    // trees of the new image.
    void a_resave_over_the_input_with_other_trees()
    {
        const QString image = scratch.path() + "/self.iso";
        QFile::remove(image);
        QCOMPARE(bench({"build", source, image, "--joliet", "--rr"}).exit_code, 0);
        const Run resave = bench({"resave", image, image, "--joliet"});
        QVERIFY2(resave.exit_code == 0, qPrintable(resave.err));
        QString info;
        QCOMPARE(run_tool(qEnvironmentVariable("VARDEX_BUILD_DIR") + "/vardex-bench", {"info", image}, &info), 0);
        QVERIFY2(info.contains("trees=iso9660,joliet\n"), qPrintable(info));
        QCOMPARE(extract_with_7z(image, scratch.path() + "/7z"), read_tree(source));
    }

    void a_built_image_holds_its_folder_and_reports_progress_by_line()
    {
        const QString image = scratch.path() + "/built.iso";
        const Run build =
            bench({"build", source, image, "--progress", "--joliet", "--rr", "--volume", "MY_DISC", "--publisher", "Me"});
        QVERIFY2(build.exit_code == 0, qPrintable(build.err));
        const QStringList lines = build.err.split('\n');
        QVERIFY(lines.contains("0% Creating ISO image... | Initializing"));
        QVERIFY(lines.contains("5% Creating ISO image... | Building file structure"));
        QVERIFY(lines.contains("100% Creating ISO image... | Completed successfully"));
        QVERIFY(!lines.filter(QRegularExpression("^\\d+% Processing file/directory \\(\\d+/\\d+\\): \\| data\\.bin$"))
                     .isEmpty());

        QCOMPARE(extract_with_7z(image, scratch.path() + "/7z"), read_tree(source));
        QCOMPARE(extract_with_bsdtar(image, scratch.path() + "/tar"), read_tree(source));
        QString volume;
        run_tool("isoinfo", {"-d", "-i", image}, &volume);
        QVERIFY2(volume.contains("Volume id: MY_DISC\n") && volume.contains("Publisher id: Me\n"), qPrintable(volume));
    }

    // The image takes the place of the file the output path names: that
    // file's mode stays, a link stays a link, and a name near the longest a
    // folder allows still leaves room for the temporary file beside it.
    void the_output_keeps_its_mode_and_its_link_data()
    {
        QTest::addColumn<QString>("output");     // the path given to vardex-bench
        QTest::addColumn<QString>("written");    // the file that gets the image
        QTest::addColumn<QString>("link_target");  // what `output` links to, empty for no link
        const QString long_name = QString(251, 'l') + ".iso";
        QTest::newRow("over a private file") << "private.iso" << "private.iso" << "";
        QTest::newRow("through a symbolic link") << "link.iso" << "real.iso" << "real.iso";
        QTest::newRow("a 255-byte name") << long_name << long_name << "";
    }
    void the_output_keeps_its_mode_and_its_link()
    {
        QFETCH(QString, output);
        QFETCH(QString, written);
        QFETCH(QString, link_target);
        QTemporaryDir folder;
        const QString written_path = folder.filePath(written);
        QFile old(written_path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("the old image");
        old.close();
        QVERIFY(old.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));  // 0640
        if (!link_target.isEmpty()) QVERIFY(QFile::link(link_target, folder.filePath(output)));

        const Run build = bench({"build", source, folder.filePath(output), "--joliet"});
        QVERIFY2(build.exit_code == 0, qPrintable(build.err));
        QCOMPARE(QFileInfo(folder.filePath(output)).isSymLink(), !link_target.isEmpty());
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(written_path).constData(), &status), 0);
        QCOMPARE(status.st_mode & 07777, mode_t(0640));
        QCOMPARE(extract_with_7z(written_path, scratch.path() + "/7z"), read_tree(source));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::System).size(), link_target.isEmpty() ? 1 : 2);
    }

    // vardex-bench build walks its folder as the editor's add does: a "\\" in
    // a name is refused rather than taken for a folder separator, and what
    // is left out is named on standard error.
    void a_built_image_leaves_out_what_the_editor_leaves_out()
    {
        if (!have_tool("bsdtar")) QSKIP("bsdtar is missing");
        QTemporaryDir work;
        const QString src = work.filePath("src");
        write_tree(src, {{"ok.txt", "ok"}, {"back\\slash.txt", "b"}, {"sub/inner.txt", "i"}});
        write_tree(work.filePath("outside"), {{"x.txt", "x"}});
        QVERIFY(QFile::link(work.filePath("outside"), src + "/link_out"));
        QCOMPARE(::mkfifo(QFile::encodeName(src + "/fifo").constData(), 0644), 0);
        const QString image = work.filePath("left_out.iso");
        const Run build = bench({"build", src, image, "--rr", "--joliet"});
        QVERIFY2(build.exit_code == 0, qPrintable(build.err));
        QStringList warnings = build.err.split('\n').filter(QRegularExpression("^warning: "));
        warnings.sort();
        QCOMPARE(warnings, (QStringList{
                               "warning: left out (a special file (FIFO)): " + src + "/fifo",
                               "warning: left out (a symbolic link that leads out of the added folder): " + src + "/link_out",
                               "warning: left out (its name cannot be an entry of an image (the name holds \"\\\")): " + src +
                                   "/back\\\\slash.txt",  // the backslash shown escaped
                           }));
        QCOMPARE(extract_with_bsdtar(image, work.filePath("tar")),
                 (QMap<QString, QByteArray>{{"ok.txt", "ok"}, {"sub/", {}}, {"sub/inner.txt", "i"}}));
    }

    // A local name may take 255 bytes; UDF cannot record that many with its
    // compression byte, so the UDF tree gets the name shortened, while Rock
    // Ridge keeps it whole.
    void a_name_of_255_bytes_is_saved_with_udf_on()
    {
        if (!have_tool("7z") || !have_tool("bsdtar")) QSKIP("oracle tools missing");
        QTemporaryDir work;
        const QString long_name = QString(251, 'n') + ".txt";
        write_tree(work.filePath("src"), {{long_name, "long"}, {"short.txt", "short"}});
        const QString image = work.filePath("long.iso");
        const Run build = bench({"build", work.filePath("src"), image, "--joliet", "--rr", "--udf"});
        QVERIFY2(build.exit_code == 0, qPrintable(build.err));
        QCOMPARE(extract_with_bsdtar(image, work.filePath("tar")), read_tree(work.filePath("src")));
        const QMap<QString, QByteArray> udf = extract_with_7z(image, work.filePath("7z"));
        QCOMPARE(udf.value(QString(248, 'n') + "_1.txt"), QByteArray("long"));
        QCOMPARE(udf.value("short.txt"), QByteArray("short"));
    }

    // SIGTERM or SIGINT in the middle of a resave: the save's temporary
    // folder and the partial image go, the user's file stays. The run is
    // frozen (SIGSTOP) as soon as what is looked for appears, so that the
    // signal surely comes while the save is under way. A second signal a few
    // milliseconds later, or while the clean-up waits for the writing to
    // stop, changes nothing of that.
    void an_interrupted_save_leaves_nothing_behind_data()
    {
        QTest::addColumn<QString>("folder");   // "tmp" (TMPDIR) or "out" (the output's folder)
        QTest::addColumn<QString>("pattern");  // the name that shows the save is under way
        QTest::addColumn<int>("signal_number");
        QTest::addColumn<int>("again_after_ms");  // -1: one signal only
        QTest::newRow("while copying the opened image") << "tmp" << "vardex_*" << SIGTERM << -1;
        QTest::newRow("while writing the new image") << "out" << "*.partial-*" << SIGTERM << -1;
        QTest::newRow("twice 3 ms apart while copying") << "tmp" << "vardex_*" << SIGINT << 3;
        QTest::newRow("twice 3 ms apart while writing") << "out" << "*.partial-*" << SIGINT << 3;
        QTest::newRow("again during the clean-up while writing") << "out" << "*.partial-*" << SIGINT << 40;
    }
    void an_interrupted_save_leaves_nothing_behind()
    {
        QFETCH(QString, folder);
        QFETCH(QString, pattern);
        QFETCH(int, signal_number);
        QFETCH(int, again_after_ms);
        QTemporaryDir work;
        write_tree(work.filePath("big"), {{"data.bin", QByteArray(96 << 20, 'd')}});
        const QString image = work.filePath("in.iso");
        QCOMPARE(bench({"build", work.filePath("big"), image}).exit_code, 0);
        const QString output = work.filePath("out/out.iso");
        write_tree(work.filePath("out"), {{"out.iso", "the user's file"}});
        // A temporary folder of its own: what one run leaves is not charged to the next.
        const QString temporary = work.filePath("tmp");
        QVERIFY(QDir().mkpath(temporary));
        const QDir watched(folder == "tmp" ? temporary : work.filePath("out"));
        QVERIFY(watched.entryList({pattern}).isEmpty());

        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TMPDIR", temporary);
        process.setProcessEnvironment(environment);
        process.start(qEnvironmentVariable("VARDEX_BUILD_DIR") + "/vardex-bench", {"resave", image, output});
        QVERIFY(process.waitForStarted());
        bool caught = false;
        while (!caught && process.state() == QProcess::Running) {
            caught = !watched.entryList({pattern}, QDir::AllEntries | QDir::Hidden).isEmpty();
            if (caught) ::kill(pid_t(process.processId()), SIGSTOP);
        }
        // Frozen a moment after it was seen under way, a fast save may have
        // replaced the output already: then it was caught too late.
        const bool under_way = caught && !watched.entryList({pattern}, QDir::AllEntries | QDir::Hidden).isEmpty() &&
                               read_tree(work.filePath("out")).value("out.iso") == "the user's file";
        if (!under_way) {
            ::kill(pid_t(process.processId()), SIGCONT);
            process.waitForFinished(60000);
            QSKIP("the save ended before it could be caught under way");
        }
        const pid_t running = pid_t(process.processId());
        ::kill(running, signal_number);
        ::kill(running, SIGCONT);
        if (again_after_ms >= 0) {
            QThread::msleep(again_after_ms);
            ::kill(running, signal_number);
        }
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
        QCOMPARE(process.exitCode(), signal_number);
        QCOMPARE(QDir(temporary).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        QCOMPARE(QDir(work.filePath("out")).entryList(QDir::Files | QDir::Hidden), QStringList{"out.iso"});
        QCOMPARE(read_tree(work.filePath("out")).value("out.iso"), QByteArray("the user's file"));
    }

    // Only a regular file is replaced: a FIFO, a device, a socket, or what a
    // link leads to, and a link that another user planted in a folder that
    // everyone may write to, are refused by name and stay as they were; so
    // does the file such a link leads to.
    void an_output_that_is_not_a_regular_file_is_refused_data()
    {
        QTest::addColumn<QString>("command");  // "build" or "resave"
        QTest::addColumn<QString>("kind");     // what stands at the output
        QTest::addColumn<QString>("refusal");  // after "Cannot write to <output>: "; %1 is the work folder
        QTest::newRow("build to a FIFO") << "build" << "fifo" << "it is a FIFO, not a regular file";
        QTest::newRow("resave to a FIFO") << "resave" << "fifo" << "it is a FIFO, not a regular file";
        QTest::newRow("build to a device") << "build" << "device" << "it is a device, not a regular file";
        QTest::newRow("build to a socket") << "build" << "socket" << "it is a socket, not a regular file";
        QTest::newRow("build to a link to a device")
            << "build" << "link to a device" << "it leads to %1/device, which is a device, not a regular file";
        QTest::newRow("build to another user's link in a shared folder")
            << "build" << "planted link"
            << "it is a symbolic link of another user (uid 65534) in %1/shared, a folder everyone may write to; "
               "such a link is not followed";
    }
    void an_output_that_is_not_a_regular_file_is_refused()
    {
        QFETCH(QString, command);
        QFETCH(QString, kind);
        QFETCH(QString, refusal);
        QTemporaryDir work;
        QVERIFY(QFile::setPermissions(work.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                       QFile::ReadOther | QFile::ExeOther));
        write_tree(work.path(), {{"victim.iso", "the user's file"}});
        QString output = work.filePath("out.iso");
        if (kind == "link to a device") {
            if (!make_node("device", work.filePath("device"))) QSKIP("cannot make a device node here");
            QVERIFY(QFile::link("device", output));
        } else if (kind == "planted link") {
            if (::geteuid() != 0) QSKIP("needs root to act as another user");
            // nobody may pass through the folders above to reach the shared one.
            QVERIFY(QFile::setPermissions(scratch.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                              QFile::ExeOther));
            QVERIFY(QDir(work.path()).mkdir("shared"));
            QCOMPARE(::chmod(QFile::encodeName(work.filePath("shared")).constData(), 01777), 0);
            output = work.filePath("shared/out.iso");
            QCOMPARE(run_as_nobody("ln", {"-s", work.filePath("victim.iso"), output}), 0);
            struct stat link {};
            QCOMPARE(::lstat(QFile::encodeName(output).constData(), &link), 0);
            QCOMPARE(link.st_uid, uid_t(65534));
        } else if (!make_node(kind, output)) {
            QSKIP("cannot make that kind of file here");
        }
        QStringList arguments{command, source, output};
        if (command == "resave") {
            arguments[1] = scratch.filePath("for_resave.iso");
            if (!QFile::exists(arguments[1])) QCOMPARE(bench({"build", source, arguments[1]}).exit_code, 0);
        }
        const QStringList before = QDir(work.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
        const NodeState node = node_state(output);

        const Run run = bench(arguments);
        QCOMPARE(run.exit_code, 1);
        const QStringList errors = run.err.split('\n').filter(QRegularExpression("^error: "));
        QCOMPARE(errors.size(), 1);
        const QString text = "Cannot write to " + output + ": " + QString(refusal).replace("%1", work.path());
        // The refusal says what stands there: no advice fits it.
        QCOMPARE(errors.first(), "error: Failed to create ISO image: " + text);
        QCOMPARE(node_state(output), node);
        QCOMPARE(QDir(work.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System), before);
        QCOMPARE(read_tree(work.path()).value("victim.iso"), QByteArray("the user's file"));
    }

    // A full disk fails the save with the output's name and the reason. The
    // disk is a small memory file system mounted where only the save sees it.
    void a_full_disk_is_named_in_the_failure()
    {
        if (!have_tool("unshare")) QSKIP("unshare is missing");
        QTemporaryDir work;
        write_tree(work.filePath("big"), {{"data.bin", QByteArray(1 << 20, 'b')}});
        QVERIFY(QDir(work.path()).mkdir("full"));
        const QString full = work.filePath("full");
        QProcess process;
        process.start("unshare", {"-m", "sh", "-c",
                                  "mount -t tmpfs -o size=256k vardex-full \"$1\" || exit 77; "
                                  "exec \"$2\" build \"$3\" \"$1/out.iso\"",
                                  "sh", full, qEnvironmentVariable("VARDEX_BUILD_DIR") + "/vardex-bench",
                                  work.filePath("big")});
        QVERIFY(process.waitForFinished(60000));
        const QString err = QString::fromUtf8(process.readAllStandardError());
        if (process.exitCode() == 77 || err.startsWith("unshare: "))
            QSKIP("cannot mount a small file system here");
        QCOMPARE(process.exitCode(), 1);
        const QStringList errors = err.split('\n').filter(QRegularExpression("^error: "));
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().startsWith("error: Failed to create ISO image: Cannot write " + full +
                                           "/out.iso: No space left on device Possible solutions:"),
                 qPrintable(errors.first()));
        QVERIFY(QDir(full).isEmpty());
    }

    void failures_end_with_one_error_line_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error_start");
        QTest::newRow("resave of no image") << QStringList{"resave", "/nonexistent.iso", "x.iso"}
                                            << "error: Failed to open ISO file: ";
        QTest::newRow("build into a missing folder") << QStringList{"build", ".", "/nonexistent/dir/out.iso"}
                                                     << "error: Failed to create ISO image: ";
        QTest::newRow("build of no folder") << QStringList{"build", "/nonexistent", "out.iso"} << "error: not a folder";
    }
    void failures_end_with_one_error_line()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error_start);
        const Run run = bench(arguments);
        QCOMPARE(run.exit_code, 1);
        const QStringList errors = run.err.split('\n').filter(QRegularExpression("^error: "));
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().startsWith(error_start), qPrintable(errors.first()));
    }
};

QTEST_GUILESS_MAIN(BenchSaveTest)
#include "bench_save_test.moc"
