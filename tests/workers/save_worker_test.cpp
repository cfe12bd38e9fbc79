// The save worker on its own thread with images built by our library: the
// progress it reports, what it writes, a stop at each of its polls and
// failures, and that the user's file and the handler come out whole.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "../support/CapturedOutput.h"
#include "iso/FailureText.h"
#include "iso/ISOHandler.h"
#include "iso/SystemFailure.h"
#include "support/ImageFixtures.h"
#include "support/SaveTrees.h"
#include "support/WorkerHarness.h"
#include "workers/SaveProgress.h"
#include "workers/SaveWorker.h"

// A failure to be thrown inside a test's catch block.
using Failure = std::function<void()>;
Q_DECLARE_METATYPE(Failure)

namespace {
const QString kInitializing = QStringLiteral("Creating ISO image...\nInitializing");
const QString kExtracting = QStringLiteral("Creating ISO image...\nExtracting original files");
const QString kBuilding = QStringLiteral("Creating ISO image...\nBuilding file structure");
const QString kFinalizing = QStringLiteral("Creating ISO image...\nFinalizing structure");
const QString kWriting = QStringLiteral("Creating ISO image...\nWriting to disk");
const QString kCompleted = QStringLiteral("Creating ISO image...\nCompleted successfully");

void record_all(EventLog& log, SaveWorker& worker)
{
    log.record(&worker, &SaveWorker::progress_updated, progress_line);
    log.record(&worker, &SaveWorker::save_completed, [] { return QStringLiteral("completed"); });
    log.record(&worker, &SaveWorker::save_error, [](const QString& t) { return QStringLiteral("error ") + t; });
    log.record(&worker, &SaveWorker::reopen_iso, [](const QString& p) { return QStringLiteral("reopen ") + p; });
    log.record(&worker, &SaveWorker::save_warning, [](const QString& t) { return QStringLiteral("warning ") + t; });
}

QString folder_line(double percent, int current, int total, const QString& name)
{
    return progress_line(percent,
                         QStringLiteral("Processing items: (%1/%2): \nCurrent item: ").arg(current).arg(total) + name);
}
QString file_line(double percent, int current, int total, const QString& name)
{
    return progress_line(percent,
                         QStringLiteral("Processing file/directory (%1/%2): \n").arg(current).arg(total) + name);
}

// The lines without the write's steps: the reports of "Writing to disk"
// after its first, each of which must move the bar on, up to 95.
QStringList without_write_steps(const QStringList& lines)
{
    const QString writing = QLatin1Char(' ') + kWriting;
    QStringList kept;
    int step = -1;
    for (const QString& line : lines) {
        const bool write_step = line.endsWith(writing);
        const double percent = line.section(QLatin1Char(' '), 1, 1).toDouble();
        if (write_step && !kept.isEmpty() && kept.last().endsWith(writing)) {
            if (int(percent) <= step || percent > 95) kept << QStringLiteral("a step that does not move the bar: ") + line;
            step = int(percent);
            continue;
        }
        if (write_step) step = int(percent);
        kept << line;
    }
    return kept;
}

SaveInfo save_info_for(const QString& output, TreeNodeRecord tree, const std::optional<QString>& original = {})
{
    SaveInfo info;
    info.output_file = output;
    info.tree_data = std::move(tree);
    info.formats = {ISOType::ISO9660, ISOType::JOLIET, ISOType::ROCK_RIDGE};
    info.has_joliet = true;
    info.has_rr = true;
    info.iso_info.volume_identifier = QStringLiteral("EDITED");
    info.original_iso = original;
    return info;
}

QByteArray file_bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct SaveRun {
    QStringList lines;
};
}  // namespace

class SaveWorkerTest : public QObject {
    Q_OBJECT

    QTemporaryDir scratch;
    QString temp_root;  // TMPDIR of this test: the worker's copies go here
    QString opened;     // an image of A/{x,y} and b, saved over in some tests
    QByteArray opened_bytes;

    // Runs a save with `prepare` applied to the worker first.
    QStringList run(SaveWorker& worker, const std::function<void(SaveWorker&)>& prepare = {})
    {
        EventLog log;
        record_all(log, worker);
        if (prepare) prepare(worker);
        run_and_wait(worker, &SaveWorker::save);
        return log.lines;
    }

    // A handler holding the image at `opened`, with an unsaved volume
    // identifier, and the save info of its whole tree plus one added file.
    std::pair<std::shared_ptr<ISOHandler>, SaveInfo> resave_of_opened(const QString& output)
    {
        auto handler = std::make_shared<ISOHandler>();
        const OpenIsoResult result = handler->open_iso(opened);
        handler->update_iso_formats();
        handler->iso_info.volume_identifier = QStringLiteral("EDITED");
        QList<TreeNodeRecord> children = original_nodes(result.entries);
        children << save_node("file", "new.txt", scratch.path() + "/new.txt", "added");
        SaveInfo info = save_info_for(output, save_root(children), opened);
        info.iso_info = handler->iso_info;
        info.formats = handler->iso_formats;
        return {handler, info};
    }

    QStringList leftovers() const
    {
        return QDir(temp_root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    // The handler holds the opened image again, with what it held before.
    void verify_handler_restored(ISOHandler& handler)
    {
        QVERIFY(handler.is_opened());
        QCOMPARE(handler.iso_info.volume_identifier, QStringLiteral("EDITED"));
        QVERIFY(handler.has_joliet && handler.has_rr);
        const QString out = scratch.path() + "/restored";
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        handler.extract_files(QStringLiteral("/"), out);
        QCOMPARE(read_tree(out), read_tree(scratch.path() + "/tree"));
    }

private slots:
    void initTestCase()
    {
        temp_root = scratch.path() + "/tmp";
        QDir().mkpath(temp_root);
        qputenv("TMPDIR", QFile::encodeName(temp_root));
        try {
            write_tree(scratch.path() + "/tree", {{"A/x", "xx"}, {"A/y", "yyy"}, {"b", "b"}});
            write_tree(scratch.path(), {{"new.txt", "new"}});
            opened = scratch.path() + "/opened.iso";
            build_image(scratch.path() + "/tree", opened);
            opened_bytes = file_bytes(opened);
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
    }

    void cleanup() { QVERIFY2(leftovers().isEmpty(), qPrintable(leftovers().join(", "))); }

    // A new image from added folders and files, a folder made in the editor
    // and a file deleted from disk since it was added.
    void a_new_image_is_written_and_a_missing_file_is_reported()
    {
        write_tree(scratch.path() + "/docs", {{"a.txt", "alpha"}, {"sub/b.txt", "beta"}});
        write_tree(scratch.path(), {{"c.bin", QByteArray(5000, 'c')}});
        const QString gone = scratch.path() + "/gone.txt";
        const TreeNodeRecord tree = save_root({
            added_folder(scratch.path() + "/docs"),
            save_node("file", "c.bin", scratch.path() + "/c.bin", "added"),
            save_node("folder", "empty", "/empty", "added"),
            save_node("file", "gone.txt", gone, "added"),
        });
        const QString output = scratch.path() + "/new.iso";
        SaveWorker worker(std::make_shared<ISOHandler>(), save_info_for(output, tree));
        QCOMPARE(SaveWorker::_count_items(tree), 7);
        auto output_seen = std::make_unique<CapturedOutput>();

        // The 7 entries weigh 7 x 16384 = 114688; the write, the layout of
        // the 7 entries and the root in the ISO 9660 and Joliet trees, 8 x 2
        // x 4096 = 65536, and the bytes of the three files that exist and
        // 16384 for each, 5 + 4 + 5000 + 3 x 16384 = 54161. The entries'
        // share is 114688 / 234385 = 0.489315: the walk goes from 5 to 5 +
        // 85 x 0.489315 = 46.5917 by 5.94168 an entry, and the write starts
        // at 5 + 90 x 0.489315 = 49.0383.
        QCOMPARE(without_write_steps(run(worker)), (QStringList{
                                  progress_line(0, kInitializing),
                                  progress_line(5, kBuilding),
                                  // Each folder's entries in the order of their names.
                                  file_line(10.9417, 1, 7, "c.bin"),
                                  folder_line(16.8834, 2, 7, "docs"),
                                  file_line(22.825, 3, 7, "a.txt"),
                                  folder_line(28.7667, 4, 7, "sub"),
                                  file_line(34.7084, 5, 7, "b.txt"),
                                  folder_line(40.6501, 6, 7, "empty"),
                                  progress_line(46.5917, kFinalizing),
                                  progress_line(49.0383, kWriting),
                                  progress_line(95, "Saving..."),
                                  "warning Some entries were left out of the image:\n\n- " + gone +
                                      ": no longer exists on disk",
                                  "reopen " + output,
                                  "completed",
                                  progress_line(100, kCompleted),
                              }));
        QVERIFY(!worker.temp_dir);
        const QString logged = output_seen->text();
        output_seen.reset();
        // The log names the entry on the line after its heading, with no empty line between.
        const QRegularExpression left_out_logged(
            " - SaveWorker - WARNING - Saved without 1 entry:\n[ \t]+- " + QRegularExpression::escape(gone) +
            ": no longer exists on disk\n");
        QVERIFY2(logged.contains(left_out_logged), qPrintable(logged));

        auto check = std::make_shared<ISOHandler>();
        check->open_iso(output);
        QCOMPARE(check->iso_info.volume_identifier, QStringLiteral("EDITED"));
        QVERIFY(check->has_joliet && check->has_rr && !check->has_udf);
        const QMap<QString, QByteArray> expected{{"docs/", {}},        {"docs/a.txt", "alpha"},
                                                 {"docs/sub/", {}},    {"docs/sub/b.txt", "beta"},
                                                 {"c.bin", QByteArray(5000, 'c')}, {"empty/", {}}};
        const QString out = scratch.path() + "/new-out";
        QDir().mkpath(out);
        check->extract_files(QStringLiteral("/"), out);
        QCOMPARE(read_tree(out), expected);
    }

    // An added file that can no longer go into the image is left out and
    // named with its own reason; the save still completes.
    void unusable_sources_are_named_with_their_reason_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("reason");
        QTest::newRow("gone") << "remove" << "no longer exists on disk";
        QTest::newRow("replaced by a FIFO") << "fifo" << "not carried over: special file";
        QTest::newRow("replaced by a folder") << "folder" << "not carried over: a folder stands there now";
        QTest::newRow("unreadable") << "unreadable" << "cannot be read (permission denied)";
    }
    void unusable_sources_are_named_with_their_reason()
    {
        QFETCH(QString, change);
        QFETCH(QString, reason);
        if (change == "unreadable" && ::geteuid() == 0) QSKIP("every file is readable to root");
        const QString source = scratch.path() + "/changing.txt";
        write_tree(scratch.path(), {{"changing.txt", "soon changed"}});
        QFile::remove(source);
        if (change == "fifo") QVERIFY(::mkfifo(QFile::encodeName(source).constData(), 0600) == 0);
        if (change == "folder") QVERIFY(QDir().mkpath(source));
        if (change == "unreadable") {
            write_tree(scratch.path(), {{"changing.txt", "secret"}});
            QVERIFY(QFile::setPermissions(source, QFileDevice::WriteOwner));
        }
        const TreeNodeRecord tree = save_root({save_node("file", "changing.txt", source, "added"),
                                               save_node("file", "new.txt", scratch.path() + "/new.txt", "added")});
        const QString output = scratch.path() + "/unusable.iso";
        SaveWorker worker(std::make_shared<ISOHandler>(), save_info_for(output, tree));
        const QStringList lines = run(worker);
        QVERIFY2(lines.contains("warning Some entries were left out of the image:\n\n- " + source + ": " + reason),
                 qPrintable(lines.join('\n')));
        QVERIFY(lines.contains("completed"));
        QDir(source).removeRecursively();
        QFile::remove(source);
    }

    // From 5 to 95 the bar is shared by the entries and the file data, each
    // by its part of the work; without data the points 90 and 95 stay.
    void entries_and_file_data_share_the_bar_data()
    {
        QTest::addColumn<int>("entries");
        QTest::addColumn<quint64>("write_work");
        QTest::addColumn<double>("entries_end");
        QTest::addColumn<double>("write_start");
        // An entry weighs 16 KiB of data.
        const quint64 mib = 1 << 20;
        QTest::newRow("nothing at all") << 0 << quint64(0) << 90.0 << 95.0;
        QTest::newRow("folders and empty files") << 7 << quint64(0) << 90.0 << 95.0;
        // 1024 entries weigh 16 MiB: half of the work, 5 + 85 / 2 and 5 + 90 / 2.
        QTest::newRow("as much entry work as data") << 1024 << 16 * mib << 47.5 << 50.0;
        // 3 entries weigh 48 KiB against 768 MiB: 48 KiB / (768 MiB + 48 KiB) = 1 / 16385.
        QTest::newRow("three files of 256 MiB") << 3 << 768 * mib << 5 + 85.0 / 16385 << 5 + 90.0 / 16385;
    }
    void entries_and_file_data_share_the_bar()
    {
        QFETCH(int, entries);
        QFETCH(quint64, write_work);
        QFETCH(double, entries_end);
        QFETCH(double, write_start);
        SaveProgress scale(entries, write_work);
        QCOMPARE(scale.entry(0), 5.0);
        QCOMPARE(scale.entry(entries), entries > 0 ? entries_end : 5.0);
        QCOMPARE(scale.entries_end(), entries_end);
        QCOMPARE(scale.write_start(), write_start);

        // The write reports each step of the bar once, from the one after
        // its start to 95, however finely the bytes come.
        QList<int> steps;
        const quint64 total = write_work + 65536;  // the metadata comes first
        for (quint64 done = 65536; done <= total; done += 4096)
            if (const auto percent = scale.write_report(done, total)) steps << int(*percent);
        if (const auto percent = scale.write_report(total, total)) steps << int(*percent);
        QList<int> expected;
        for (int step = int(write_start) + 1; step <= 95; ++step) expected << step;
        QCOMPARE(steps, expected);
    }

    // The written image read back: its entries listed take the bar from 95
    // to 97 (95 + 2 x listed / (expected + 1), 97 when the open ends), their
    // items made on to 99 (97 + 2.9 x made / entries).
    void the_read_back_moves_the_bar_as_entries_are_listed_and_made_data()
    {
        QTest::addColumn<int>("expected");
        QTest::addColumn<int>("listed");
        QTest::addColumn<QStringList>("shown");  // the bar's value, the entries listed and the items made then
        // 96 from 1001 / 2 = 500.5 listed on; 98 from 1000 / 2.9 = 344.8
        // made on, 99 from 689.7.
        QTest::newRow("as many as written")
            << 1000 << 1000 << QStringList{"96 501/0", "97 1000/0", "98 1000/345", "99 1000/690"};
        // Entries listed beyond those written move nothing: 96 from 5.5 on,
        // 98 from 12 / 2.9 = 4.1 made on, 99 from 8.3.
        QTest::newRow("more than written") << 10 << 12 << QStringList{"96 6/0", "97 12/0", "98 12/5", "99 12/9"};
        // Entries left out: the open's end moves the bar on from 95.
        QTest::newRow("fewer than written") << 1000 << 400 << QStringList{"97 400/0", "98 400/138", "99 400/276"};
        QTest::newRow("none") << 0 << 0 << QStringList{"97 0/0"};
    }
    void the_read_back_moves_the_bar_as_entries_are_listed_and_made()
    {
        QFETCH(int, expected);
        QFETCH(int, listed);
        QFETCH(QStringList, shown);
        int listed_so_far = 0;
        int made = 0;
        QStringList seen;
        ReadBackProgress progress(
            [&](double percent, const QString& text) {
                QCOMPARE(text, QStringLiteral("Saving..."));
                seen << QStringLiteral("%1 %2/%3").arg(int(percent)).arg(listed_so_far).arg(made);
            },
            expected);
        while (listed_so_far < listed) {
            ++listed_so_far;
            progress.listed();
        }
        progress.opened(listed);
        while (made < listed + 2) {  // items beyond those listed move nothing
            ++made;
            progress.made();
        }
        QCOMPARE(seen, shown);
    }

    void the_root_alone_writes_an_empty_image()
    {
        const QString output = scratch.path() + "/root-only.iso";
        SaveWorker worker(std::make_shared<ISOHandler>(), save_info_for(output, save_root({})));
        // No entry: the write, the layout of the roots, has all of the bar.
        QCOMPARE(without_write_steps(run(worker)), (QStringList{
                                  progress_line(0, kInitializing),
                                  progress_line(5, kBuilding),
                                  progress_line(5, kFinalizing),
                                  progress_line(5, kWriting),
                                  progress_line(95, "Saving..."),
                                  "reopen " + output,
                                  "completed",
                                  progress_line(100, kCompleted),
                              }));
        ISOHandler check;
        const OpenIsoResult result = check.open_iso(output);
        QCOMPARE(result.entries.size(), 0);
        QCOMPARE(check.iso_info.volume_identifier, QStringLiteral("EDITED"));
    }

    // Every entry of the opened image is read from the opened file, which the
    // new image replaces only when complete, so saving over it keeps all of it.
    void saving_over_the_opened_file_keeps_its_entries()
    {
        QFile::copy(opened, scratch.path() + "/over.iso");
        const QString over = scratch.path() + "/over.iso";
        auto [handler, info] = resave_of_opened(over);
        handler->open_iso(over);
        info.original_iso = over;
        TreeNodeRecord& x = info.tree_data.children.first().children.first();
        QCOMPARE(x.iso_path, QStringLiteral("/A/x"));
        x.source.clear();  // a node without an origin comes from the copy too
        SaveWorker worker(handler, info);
        const QStringList lines = run(worker);
        QCOMPARE(lines.mid(0, 3), (QStringList{progress_line(0, kInitializing), progress_line(2, kExtracting),
                                               progress_line(5, kBuilding)}));
        QCOMPARE(lines.mid(lines.size() - 3), (QStringList{"reopen " + over, "completed", progress_line(100, kCompleted)}));
        QVERIFY(!handler->is_opened());  // the command's reopen opens the written file

        ISOHandler check;
        check.open_iso(over);
        const QString out = scratch.path() + "/over-out";
        QDir().mkpath(out);
        check.extract_files(QStringLiteral("/"), out);
        QMap<QString, QByteArray> expected = read_tree(scratch.path() + "/tree");
        expected.insert("new.txt", "new");
        QCOMPARE(read_tree(out), expected);
    }

    // A stop at each poll, saving over the opened file: nothing more is
    // reported, the file is as it was, and the handler holds it again.
    void a_stop_leaves_the_file_and_the_handler_as_they_were_data()
    {
        QTest::addColumn<QString>("stop_after");  // the progress text after which the stop comes
        QTest::addColumn<int>("lines_sent");
        QTest::newRow("while copying the opened image") << kExtracting << 2;
        QTest::newRow("before the first entry") << kBuilding << 3;
        QTest::newRow("between entries") << "Processing items: (1/5): \nCurrent item: A" << 4;
        QTest::newRow("after the walk") << "Processing file/directory (5/5): \nnew.txt" << 8;
        QTest::newRow("while writing") << kWriting << 10;
    }
    void a_stop_leaves_the_file_and_the_handler_as_they_were()
    {
        QFETCH(QString, stop_after);
        QFETCH(int, lines_sent);
        const QString output = scratch.path() + "/stop.iso";
        QFile::remove(output);
        QFile::copy(opened, output);
        auto [handler, info] = resave_of_opened(output);
        handler->open_iso(output);
        handler->iso_info.volume_identifier = QStringLiteral("EDITED");
        info.original_iso = output;
        SaveWorker worker(handler, info);
        const QStringList lines = run(worker, [&](SaveWorker& w) {
            QObject::connect(&w, &SaveWorker::progress_updated, &w, [&w, stop_after](double, const QString& text) {
                if (text == stop_after) w.cancel();
            }, Qt::DirectConnection);
        });
        QCOMPARE(without_write_steps(lines).size(), lines_sent);
        QCOMPARE(lines.last().section(' ', 2), stop_after);
        QCOMPARE(file_bytes(output), opened_bytes);
        QCOMPARE(QDir(scratch.path()).entryList({"stop*"}), QStringList{"stop.iso"});
        QVERIFY(!worker.temp_dir);
        verify_handler_restored(*handler);
    }

    void a_stop_after_the_write_completes_the_save()
    {
        const QString output = scratch.path() + "/late.iso";
        auto [handler, info] = resave_of_opened(output);
        SaveWorker worker(handler, info);
        const QStringList lines = run(worker, [](SaveWorker& w) {
            QObject::connect(&w, &SaveWorker::progress_updated, &w, [&w](double, const QString& text) {
                if (text == QLatin1String("Saving...")) w.cancel();
            }, Qt::DirectConnection);
        });
        QCOMPARE(lines.mid(lines.size() - 2), (QStringList{"completed", progress_line(100, kCompleted)}));
        QVERIFY(QFile::exists(output));
    }

    // A temporary folder that cannot be deleted is logged and left; the save
    // itself still completes.
    void a_temporary_folder_that_stays_does_not_fail_the_save()
    {
        const QString output = scratch.path() + "/pinned.iso";
        SaveWorker worker(std::make_shared<ISOHandler>(), save_info_for(output, save_root({})));
        QString pinned;  // a file in the temporary folder that nobody may remove
        const QStringList lines = run(worker, [&](SaveWorker& w) {
            QObject::connect(&w, &SaveWorker::progress_updated, &w, [&](double, const QString& text) {
                if (text != kBuilding) return;
                pinned = *w.temp_dir + "/pinned/file";
                write_tree(*w.temp_dir, {{"pinned/file", "x"}});
                QFile::setPermissions(*w.temp_dir + "/pinned", QFile::ReadOwner | QFile::ExeOwner);
                run_tool("chattr", {"+i", pinned});  // the owner's permissions do not hold back root
            }, Qt::DirectConnection);
        });
        const auto unpin = [&] {
            run_tool("chattr", {"-i", pinned});
            QFile::setPermissions(QFileInfo(pinned).path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            if (worker.temp_dir) QDir(*worker.temp_dir).removeRecursively();
        };
        if (!worker.temp_dir) QSKIP("no folder can be made undeletable here");
        unpin();
        QCOMPARE(lines.mid(lines.size() - 3), (QStringList{"reopen " + output, "completed", progress_line(100, kCompleted)}));
        QVERIFY(QFile::exists(output));
    }

    // The advice after a failed save is the one the failure's kind calls
    // for, as the failure carries it: the library's errors and the file
    // system's failures of the editor tell it; no advice is read from the
    // last words of a text.
    void the_advice_fits_the_failures_kind_data()
    {
        QTest::addColumn<Failure>("failure");
        QTest::addColumn<QString>("advice");  // "" for none
        using isolib::Access;
        const auto library = [](Access access, int error) -> Failure {
            return [access, error] {
                throw isolib::ImageLibraryInternalError(std::string("Cannot do it: ") + std::strerror(error),
                                                        isolib::failure_kind(access, error));
            };
        };
        const QString space = "Verify you have sufficient disk space";
        const QString write = "Check write permissions";
        QTest::newRow("output, disk full") << library(Access::writing, ENOSPC) << space;
        QTest::newRow("output, quota") << library(Access::writing, EDQUOT) << space;
        QTest::newRow("output refused") << library(Access::writing, EACCES) << write;
        QTest::newRow("output, not permitted") << library(Access::writing, EPERM) << write;
        QTest::newRow("output on a read-only disk") << library(Access::writing, EROFS) << write;
        QTest::newRow("output busy") << library(Access::writing, ETXTBSY) << "Close any applications using the ISO file";
        QTest::newRow("output device busy") << library(Access::writing, EBUSY) << "Close any applications using the ISO file";
        QTest::newRow("output, I/O error") << library(Access::writing, EIO) << "";
        QTest::newRow("output folder gone") << library(Access::writing, ENOENT) << "";
        QTest::newRow("added file may not be read") << library(Access::reading, EACCES) << "Check source file permissions";
        QTest::newRow("added file gone") << library(Access::reading, ENOENT) << "Verify source files exist";
        QTest::newRow("added file, I/O error") << library(Access::reading, EIO) << "";
        QTest::newRow("added file on a full disk is no disk-space case") << library(Access::reading, ENOSPC) << "";
        QTest::newRow("temporary folder, disk full")
            << Failure([] { safe_files::fail("Cannot create a temporary folder in", "/tmp", ENOSPC); }) << space;
        QTest::newRow("a library failure of no kind")
            << Failure([] { throw isolib::ImageLibraryInvalidInput("Cannot write to /o.iso: it was replaced"); }) << "";
        QTest::newRow("a text that ends in a reason")
            << Failure([] { throw std::runtime_error("Cannot write /o.iso: No space left on device"); }) << "";
    }
    void the_advice_fits_the_failures_kind()
    {
        QFETCH(Failure, failure);
        QFETCH(QString, advice);
        QString cause;
        QString text;
        try {
            failure();
        } catch (...) {
            cause = failure_text::current(QString());
            text = save_failure_text(failure_text::current_kind(), cause);
        }
        QVERIFY(!cause.isEmpty());
        QCOMPARE(text, "Failed to create ISO image:\n\n" + cause +
                           (advice.isEmpty() ? QString() : "\n\nPossible solutions:\n- " + advice));
    }

    void a_failure_is_reported_and_the_handler_holds_the_opened_image_again_data()
    {
        QTest::addColumn<bool>("duplicate_entry");
        QTest::addColumn<bool>("source_gone");     // the added file is removed once it is added
        QTest::addColumn<QString>("output_name");  // below the scratch folder
        QTest::addColumn<QString>("cause");        // %1 is the output, %2 the added file
        QTest::addColumn<QString>("end");          // the advice that fits the failure, or the cause's own
        QTest::newRow("two files of one name") << true << false << "dup.iso" << "Failed to add file "
                                               << "\n\nPlease check:\n- Source file exists and is readable\n"
                                                  "- Target path is valid\n- Sufficient disk space available";
        QTest::newRow("output folder missing: no advice fits")
            << false << false << "missing/out.iso" << "" << "out.iso: No such file or directory";

        QTest::newRow("output is a FIFO") << false << false << "fifo.iso"
                                          << "Cannot write to %1: it is a FIFO, not a regular file"
                                          << "it is a FIFO, not a regular file";
        QTest::newRow("added file gone when the write reaches it")
            << false << true << "gone.iso" << "The file %2 added to the image can no longer be read"
            << ": No such file or directory\n\nPossible solutions:\n- Verify source files exist";
    }
    void a_failure_is_reported_and_the_handler_holds_the_opened_image_again()
    {
        QFETCH(bool, duplicate_entry);
        QFETCH(bool, source_gone);
        QFETCH(QString, output_name);
        QFETCH(QString, cause);
        QFETCH(QString, end);
        const QString output = scratch.path() + "/" + output_name;
        const bool fifo = output_name == "fifo.iso";
        if (fifo) QCOMPARE(::mkfifo(QFile::encodeName(output).constData(), 0644), 0);
        auto [handler, info] = resave_of_opened(output);
        if (duplicate_entry)
            info.tree_data = save_root({save_node("file", "new.txt", scratch.path() + "/new.txt", "added"),
                                        save_node("file", "new.txt", scratch.path() + "/new.txt", "added")});
        const QString leaving = scratch.path() + "/leaving.txt";
        if (source_gone) {
            write_tree(scratch.path(), {{"leaving.txt", "soon gone"}});
            info.tree_data = save_root({save_node("file", "leaving.txt", leaving, "added")});
        }
        SaveWorker worker(handler, info);
        const QStringList lines = run(worker, [&](SaveWorker& w) {
            if (!source_gone) return;
            QObject::connect(&w, &SaveWorker::progress_updated, &w, [leaving](double, const QString& text) {
                if (text.endsWith("\nleaving.txt")) QFile::remove(leaving);
            }, Qt::DirectConnection);
        });
        QVERIFY(!QFile::exists(leaving));
        const QString error = lines.last();
        QVERIFY2(error.startsWith("error Failed to create ISO image:\n\n" +
                                  QString(cause).replace("%1", output).replace("%2", leaving)),
                 qPrintable(error));
        QVERIFY2(error.endsWith(end), qPrintable(error));
        QCOMPARE(error.count("Possible solutions:"), end.count("Possible solutions:"));  // no list but the one that fits
        QVERIFY(lines.filter("reopen").isEmpty() && !lines.contains("completed"));
        QCOMPARE(QFileInfo(output).exists(), fifo);
        if (fifo) {
            struct stat status {};
            QCOMPARE(::lstat(QFile::encodeName(output).constData(), &status), 0);
            QVERIFY(S_ISFIFO(status.st_mode));
            QFile::remove(output);
        }
        verify_handler_restored(*handler);
    }
};

QTEST_GUILESS_MAIN(SaveWorkerTest)
#include "save_worker_test.moc"
