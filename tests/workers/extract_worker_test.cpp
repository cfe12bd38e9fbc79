// The extract worker on its own thread with an image built by our library:
// what lands where, the per-entry reports, the failures collected into one
// report at the end, and a stop at each of its checks.
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "../support/AnyNameTempDir.h"
#include "iso/ISOHandler.h"
#include "iso/ImageNotes.h"
#include "iso/PathText.h"
#include "support/ImageFixtures.h"
#include "support/WorkerHarness.h"
#include "workers/DescriptorBudget.h"
#include "workers/ExtractRun.h"
#include "workers/ExtractWorker.h"

namespace {
void record_all(EventLog& log, ExtractWorker& worker)
{
    log.record(&worker, &ExtractWorker::progress_updated,
               [](int done, int total) { return QStringLiteral("done %1/%2").arg(done).arg(total); });
    log.record(&worker, &ExtractWorker::status_updated, [](const QString& t) { return QStringLiteral("status ") + t; });
    log.record(&worker, &ExtractWorker::extract_completed, [] { return QStringLiteral("completed"); });
    log.record(&worker, &ExtractWorker::extract_error, [](const QString& t) { return QStringLiteral("error ") + t; });
}

ExtractItemInfo original(const QString& type, const QString& path, const QString& relative, const QString& base)
{
    return {path.section('/', -1), type, path, relative, base, false, false};
}
ExtractItemInfo added(const QString& type, const QString& path, const QString& relative, const QString& base,
                      bool created = false)
{
    return {path.section('/', -1), type, path, relative, base, true, created};
}

// What is printed on standard output (the log records among it) while `body` runs.
QString printed_while(const std::function<void()>& body)
{
    QTemporaryFile capture;
    if (!capture.open()) return {};
    std::fflush(stdout);
    const int saved = ::dup(1);
    ::dup2(capture.handle(), 1);
    body();
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    capture.seek(0);
    return QString::fromUtf8(capture.readAll());
}

QStringList entry_lines(const QString& name, int done, int total)
{
    return {"status Extracting " + name + "...",
            QStringLiteral("status Extracting items: (%1/%2)\nCurrent item: ").arg(done - 1).arg(total) + name,
            QStringLiteral("done %1/%2").arg(done).arg(total)};
}
}  // namespace

class ExtractWorkerTest : public QObject {
    Q_OBJECT

    testsupport::AnyNameTempDir scratch;  // holds a name that is not UTF-8
    std::shared_ptr<ISOHandler> handler = std::make_shared<ISOHandler>();
    std::shared_ptr<ISOHandler> small_folders_image = std::make_shared<ISOHandler>();

    // The entries of the image of 40 folders of three tiny files each, as
    // the whole image's extraction lists them.
    static QList<ExtractItemInfo> small_folders()
    {
        QList<ExtractItemInfo> items;
        for (int f = 0; f < 40; ++f) {
            const QString folder = QStringLiteral("G%1").arg(f, 2, 10, QLatin1Char('0'));
            items.append(original("folder", "/" + folder, "", "/" + folder));
            for (const QString name : {"a", "b", "c"})
                items.append(original("file", "/" + folder + "/" + name, name, "/" + folder));
        }
        return items;
    }

    ExtractInfo info_of(const QString& target, const QList<ExtractItemInfo>& items)
    {
        return {target, items, int(items.size()), QFileInfo(scratch.path() + "/image.iso").size(), 0, {}};
    }

    QStringList run(ExtractWorker& worker, const std::function<void(ExtractWorker&)>& prepare = {})
    {
        EventLog log;
        record_all(log, worker);
        if (prepare) prepare(worker);
        run_and_wait(worker, &ExtractWorker::extract);
        return log.lines;
    }

private slots:
    void initTestCase()
    {
        try {
            write_tree(scratch.path() + "/tree",
                       {{"A/x", "xx"}, {"A/y", "yyy"}, {"A/B/c.txt", "c"}, {"b", QByteArray(9000, 'b')}});
            QFile b(scratch.path() + "/tree/b");
            if (!b.open(QIODevice::ReadWrite) ||
                !b.setFileTime(QDateTime::fromSecsSinceEpoch(981173106), QFileDevice::FileModificationTime))
                QFAIL("cannot date the file b");
            b.close();
            build_image(scratch.path() + "/tree", scratch.path() + "/image.iso");
            handler->open_iso(scratch.path() + "/image.iso");
            write_tree(scratch.path() + "/d", {{"e.txt", "e"}, {"f.txt", "f"}});
            QList<TreeEntry> small;
            for (const ExtractItemInfo& item : small_folders())
                if (item.type == "file") small.append({item.path.mid(1), item.path.toUtf8()});
            write_tree(scratch.path() + "/folders", small);
            build_image(scratch.path() + "/folders", scratch.path() + "/folders.iso");
            small_folders_image->open_iso(scratch.path() + "/folders.iso");
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
    }

    // A folder of the image with its contents, a file of the image alone, a
    // folder added from disk of which one file has gone, and a folder made
    // in the editor; into a target that already holds an older A/x.
    void entries_land_at_their_places_and_failures_are_reported_at_the_end()
    {
        const QString target = scratch.path() + "/out";
        write_tree(target, {{"A/x", "old"}});
        const QString d = scratch.path() + "/d";
        QFile::remove(d + "/f.txt");
        QFile e_txt(d + "/e.txt");
        QVERIFY(e_txt.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        const QDateTime last_year = QDateTime::currentDateTime().addYears(-1);
        QVERIFY(e_txt.open(QIODevice::ReadWrite) && e_txt.setFileTime(last_year, QFileDevice::FileModificationTime));
        e_txt.close();
        const QList<ExtractItemInfo> items{
            original("folder", "/A", "", "/A"),      original("folder", "/A/B", "B", "/A"),
            original("file", "/A/B/c.txt", "B/c.txt", "/A"), original("file", "/A/x", "x", "/A"),
            original("file", "/A/y", "y", "/A"),     original("file", "/b", "", "/b"),
            added("folder", d, "", d),               added("file", d + "/e.txt", "e.txt", d),
            added("file", d + "/f.txt", "f.txt", d), added("folder", "/N", "", "/N", true),
        };
        ExtractWorker worker(handler, info_of(target, items));
        int size_reports = 0;
        QObject::connect(&worker, &ExtractWorker::work_progress_updated, &worker, [&](int percent) {
            ++size_reports;
            QVERIFY(percent >= 0 && percent <= 100);
        }, Qt::DirectConnection);

        QStringList expected;
        for (const char* name : {"A", "B", "c.txt", "x", "y", "b", "d", "e.txt"})
            expected << entry_lines(name, int(expected.size() / 3) + 1, 10);
        expected << "status Extracting f.txt..."
                 << "status Extracting items: (8/10)\nCurrent item: f.txt";
        expected << entry_lines("N", 9, 10);
        const QString summary = "Extraction completed.\nTotal items: 10\nSuccessfully extracted: 9\nFailed items: f.txt";
        expected << "status " + summary
                 << "error " + summary + "\n\nFailed to extract f.txt: Source file does not exist: " + d + "/f.txt";
        QCOMPARE(run(worker), expected);

        QCOMPARE(read_tree(target), (QMap<QString, QByteArray>{{"A/", {}},
                                                               {"A/B/", {}},
                                                               {"A/B/c.txt", "c"},
                                                               {"A/x", "xx"},
                                                               {"A/y", "yyy"},
                                                               {"b", QByteArray(9000, 'b')},
                                                               {"d/", {}},
                                                               {"d/e.txt", "e"},
                                                               {"N/", {}}}));
        QVERIFY(size_reports >= 1);
        const QFileInfo copy(target + "/d/e.txt");  // an added file keeps its permissions and times
        QCOMPARE(copy.permissions(), QFileInfo(d + "/e.txt").permissions());
        QCOMPARE(copy.lastModified().toSecsSinceEpoch(), last_year.toSecsSinceEpoch());
        QCOMPARE(worker.processed_size, qint64(2 + 3 + 1 + 9000 + 1));
    }

    // Five entries of which the second and fourth fail: counts, not positions.
    void failed_entries_are_not_counted()
    {
        const QString missing = scratch.path() + "/missing";
        QList<ExtractItemInfo> items;
        for (int i = 1; i <= 5; ++i)
            items << added("file", (i % 2 ? scratch.path() + "/d/e.txt" : missing), QString(),
                           (i % 2 ? "/n" + QString::number(i) : missing + QString::number(i)));
        ExtractWorker worker(handler, info_of(scratch.path() + "/five", items));
        const QStringList lines = run(worker);
        QCOMPARE(lines.filter("done"), (QStringList{"done 1/5", "done 2/5", "done 3/5"}));
        QVERIFY(lines.contains("status Extracting items: (1/5)\nCurrent item: e.txt"));
        QCOMPARE(lines.filter("error").size(), 1);
        QVERIFY(lines.last().startsWith("error Extraction completed.\nTotal items: 5\nSuccessfully extracted: 3\n"
                                        "Failed items: missing, missing\n\n"));
    }

    // Added files are reached by their bytes, a name that is not UTF-8
    // included, and one that has become a FIFO fails at once instead of
    // waiting for a writer that never comes.
    void added_files_are_reached_by_their_bytes_and_never_waited_on()
    {
        const QString folder = scratch.path() + "/odd";
        QVERIFY(QDir().mkpath(folder));
        const QByteArray latin = QFile::encodeName(folder) + "/caf\xe9.txt";
        const int fd = ::open(latin.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "latin", 5), ssize_t(5));
        ::close(fd);
        QCOMPARE(::mkfifo(QFile::encodeName(folder + "/pipe.txt").constData(), 0644), 0);

        const QString latin_path = path_text::local_text(latin.toStdString());
        ExtractItemInfo latin_item = added("file", latin_path, "", "/x");
        latin_item.name = QString::fromUtf8("café.txt");
        const QList<ExtractItemInfo> items{latin_item, added("file", folder + "/pipe.txt", "", "/y")};
        const QString target = scratch.path() + "/odd_out";
        ExtractWorker worker(handler, info_of(target, items));
        const QStringList lines = run(worker);
        QVERIFY2(lines.last().endsWith("Failed to extract pipe.txt: Not a regular file: " + folder + "/pipe.txt"),
                 qPrintable(lines.last()));
        QCOMPARE(read_tree(target), (QMap<QString, QByteArray>{{QString::fromUtf8("café.txt"), "latin"}}));
    }

    // The whole image as the editor extracts it with the root selected, and
    // the reports its progress window would show.
    void the_whole_image_extracts_as_with_the_root_selected()
    {
        const QString target = scratch.path() + "/whole";
        const QString image = scratch.path() + "/image.iso";
        const OpenIsoResult opened = handler->open_iso(image);
        const ExtractInfo info = whole_image_extract_info(opened.entries, target, QFileInfo(image).size());
        QCOMPARE(info.total_items, 6);
        QStringList reports;
        const ExtractOutcome outcome = run_extract_and_wait(handler, info, [&](double percent, const QString& text) {
            reports << QString::number(percent) + " " + text;
        });
        QVERIFY2(outcome.completed, qPrintable(outcome.error));
        QCOMPARE(read_tree(target), read_tree(scratch.path() + "/tree"));
        // Nothing below the target stays open once the run is over (a
        // folder held open would keep its disk from being unmounted).
        for (const QFileInfo& fd : QDir("/proc/self/fd").entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
            QVERIFY2(!fd.symLinkTarget().startsWith(target), qPrintable(fd.symLinkTarget()));
        QCOMPARE(reports.first(), "0 Extracting A...");
        QVERIFY(reports.filter(QRegularExpression("^\\d+ Extracting files \\(3/6\\)$")).size() == 1);
        QVERIFY(!reports.filter("Extracting items: (3/6)\nCurrent item: " + info.items[3].name).isEmpty());
        QCOMPARE(reports.last(), "100 Extraction completed.\nTotal items: 6\nSuccessfully extracted: 6\n");
        // The bar follows the work done: it never goes back.
        int bar = 0;
        for (const QString& report : reports) {
            const int shown = report.section(' ', 0, 0).toInt();
            QVERIFY2(shown >= bar, qPrintable(reports.join(" | ")));
            bar = shown;
        }
    }

    // Links and special files of the image are listed as skipped in the
    // summary, and the run still completes; a folder that cannot be read is
    // a failed item.
    void what_the_image_holds_but_cannot_give_is_skipped_or_failed()
    {
        const QString source = scratch.path() + "/special-src";
        write_tree(source, {{"dir/kept.txt", "kept"}});
        QVERIFY(QFile::link("dir/kept.txt", source + "/link"));
        QVERIFY(::mkfifo(QFile::encodeName(source + "/dir/fifo").constData(), 0600) == 0);
        const QString image = scratch.path() + "/special.iso";
        QProcess tool;
        tool.start("genisoimage", {"-quiet", "-R", "-o", image, source});
        QVERIFY(tool.waitForFinished() && tool.exitCode() == 0);

        auto special = std::make_shared<ISOHandler>();
        const OpenIsoResult opened = special->open_iso(image);
        ExtractInfo info = whole_image_extract_info(opened.entries, scratch.path() + "/special-out",
                                                    QFileInfo(image).size(), special->listing_notes());
        QStringList reports;
        const auto report = [&](double, const QString& text) { reports << text; };
        ExtractOutcome outcome = run_extract_and_wait(special, info, report);
        QVERIFY2(outcome.completed, qPrintable(outcome.error));
        QCOMPARE(reports.last(), "Extraction completed.\nTotal items: 2\nSuccessfully extracted: 2\n"
                                 "Skipped items: /dir/fifo (special file), /link (symbolic link)\n");
        QCOMPARE(read_tree(scratch.path() + "/special-out"), (QMap<QString, QByteArray>{{"dir/", {}}, {"dir/kept.txt", "kept"}}));
        // The editor's Success box names them from this report.
        ExtractWorker worker(special, info);
        EventLog log;
        log.record(&worker, &ExtractWorker::entries_skipped, [](const QList<ImageNote>& entries) {
            QStringList lines;
            for (const ImageNote& note : entries) lines << image_notes::skipped_line(note);
            return lines.join(", ");
        });
        run_and_wait(worker, &ExtractWorker::extract);
        QCOMPARE(log.lines, QStringList{"/dir/fifo (special file), /link (symbolic link)"});

        // A folder whose entries cannot be read is failed, not counted as extracted.
        info.left_out << ImageNote{ImageNote::Kind::unreadable, "/dir", "The image is damaged"};
        outcome = run_extract_and_wait(special, info);
        QVERIFY(!outcome.completed);
        QVERIFY2(outcome.error.startsWith("Extraction completed.\nTotal items: 2\nSuccessfully extracted: 1\n"
                                          "Skipped items: /dir/fifo (special file), /link (symbolic link)\n"
                                          "Failed items: /dir\n\nFailed to extract /dir: the folder's entries could "
                                          "not be read from the image: The image is damaged"),
                 qPrintable(outcome.error));
    }

    // A link that already stands in the target folder is never followed:
    // the entries below it fail, nothing lands where it points, and the
    // other entries are still extracted.
    void links_in_the_target_are_never_followed()
    {
        const QString target = scratch.path() + "/linked";
        const QString elsewhere = scratch.path() + "/elsewhere";
        QVERIFY(QDir().mkpath(target) && QDir().mkpath(elsewhere));
        QVERIFY(QFile::link(elsewhere, target + "/A"));
        const QString added_file = scratch.path() + "/d/e.txt";
        ExtractWorker worker(handler, info_of(target, {original("folder", "/A", "", "/A"),
                                                       original("file", "/A/x", "x", "/A"),
                                                       added("file", added_file, "", added_file),
                                                       original("file", "/b", "", "/b")}));
        const QStringList lines = run(worker);
        // One failure for the folder, which counts the entry below it.
        QCOMPARE(lines.last(), "error Extraction completed.\nTotal items: 4\nSuccessfully extracted: 2\n"
                               "Failed items: A\n\nFailed to extract A: Cannot create folder '" + target +
                                   "/A': a file or a link stands there (the entry inside it was not extracted)");
        QVERIFY(QDir(elsewhere).isEmpty());
        QVERIFY(QFileInfo(target + "/A").isSymLink());
        QCOMPARE(read_tree(target).value("b"), QByteArray(9000, 'b'));
        QCOMPARE(read_tree(target).value("e.txt"), QByteArray("e"));
    }

    // A folder moved away and replaced by a link while its files are being
    // extracted: the next file goes neither through the link nor into the
    // moved folder, it fails.
    void a_folder_replaced_between_two_files_is_never_written_through()
    {
        const QString target = scratch.path() + "/swapped";
        const QString elsewhere = scratch.path() + "/swapped-elsewhere";
        QVERIFY(QDir().mkpath(elsewhere));
        ExtractWorker worker(handler, info_of(target, {original("folder", "/A", "", "/A"),
                                                       original("file", "/A/x", "x", "/A"),
                                                       original("file", "/A/y", "y", "/A")}));
        const QStringList lines = run(worker, [&](ExtractWorker& w) {
            QObject::connect(&w, &ExtractWorker::status_updated, &w, [&](const QString& text) {
                if (text != "Extracting y...") return;
                QDir().rename(target + "/A", target + "/moved");
                QFile::link(elsewhere, target + "/A");
            }, Qt::DirectConnection);
        });
        QVERIFY2(lines.last().startsWith("error Extraction completed.\nTotal items: 3\nSuccessfully extracted: 2\n"
                                         "Failed items: y"),
                 qPrintable(lines.last()));
        QVERIFY(QDir(elsewhere).isEmpty());
        QCOMPARE(read_tree(target + "/moved"), (QMap<QString, QByteArray>{{"x", "xx"}}));
    }

    // Each file extracted from the image has the time its record carries.
    void extracted_files_keep_their_recorded_times()
    {
        const QString target = scratch.path() + "/dated";
        ExtractWorker worker(handler, info_of(target, {original("file", "/b", "", "/b")}));
        run(worker);
        QCOMPARE(QFileInfo(target + "/b").lastModified().toSecsSinceEpoch(), 981173106);
    }

    void an_empty_list_completes_with_its_summary()
    {
        ExtractWorker worker(handler, info_of(scratch.path() + "/none", {}));
        QCOMPARE(run(worker), (QStringList{"status Extraction completed.\nTotal items: 0\nSuccessfully extracted: 0\n",
                                           "completed"}));
    }

    void a_stop_ends_the_run_silently_data()
    {
        QTest::addColumn<QString>("stop_after");  // the line after which the stop comes; empty: before the start
        QTest::addColumn<QString>("last_line");
        QTest::addColumn<int>("lines_sent");
        QTest::newRow("before the start") << "" << "" << 0;
        QTest::newRow("while a folder is made: it is finished") << "status Extracting A..." << "done 1/3" << 3;
        const QString reading_x = "status Extracting items: (1/3)\nCurrent item: x";
        QTest::newRow("while a file is read out of the image") << reading_x << reading_x << 5;
        QTest::newRow("after the last entry") << "done 3/3" << "done 3/3" << 9;
    }
    void a_stop_ends_the_run_silently()
    {
        QFETCH(QString, stop_after);
        QFETCH(QString, last_line);
        QFETCH(int, lines_sent);
        const QString target = scratch.path() + "/stopped-" + QString::number(lines_sent);
        const QList<ExtractItemInfo> items{original("folder", "/A", "", "/A"), original("file", "/A/x", "x", "/A"),
                                           original("file", "/A/y", "y", "/A")};
        ExtractWorker worker(handler, info_of(target, items));
        QStringList lines;
        const QString printed = printed_while([&] { lines = run(worker, [&](ExtractWorker& w) {
            if (stop_after.isEmpty()) {
                w.should_stop = true;
                return;
            }
            auto stop = [&w, stop_after](const QString& line) {
                if (line == stop_after) w.should_stop = true;
            };
            QObject::connect(&w, &ExtractWorker::status_updated, &w,
                             [stop](const QString& t) { stop("status " + t); }, Qt::DirectConnection);
            QObject::connect(&w, &ExtractWorker::progress_updated, &w,
                             [stop](int d, int t) { stop(QStringLiteral("done %1/%2").arg(d).arg(t)); },
                             Qt::DirectConnection);
        }); });
        QCOMPARE(lines.size(), lines_sent);
        // The log says the run was cancelled, once, wherever the stop came.
        QCOMPARE(printed.count("Extract operation cancelled by user"), 1);
        if (lines_sent) QCOMPARE(lines.last(), last_line);
        // A file whose read was stopped is not left behind half-written.
        if (lines_sent == 5) QVERIFY(!QFile::exists(target + "/A/x"));
    }

    // Folders of many files, which are filled on several threads ahead of
    // the entry reported, a batch at a time: the reports still come entry by
    // entry in list order, and a stop leaves the target holding what was
    // reported, and every other file as it was. No descriptor stays open.
    void files_filled_ahead_take_their_names_in_order_and_a_stop_leaves_the_rest_data()
    {
        QTest::addColumn<int>("folders");
        QTest::addColumn<int>("files_per_folder");
        QTest::addColumn<int>("file_size");
        QTest::addColumn<int>("stop_at");  // entries reported when the stop comes
        QTest::newRow("large files, one folder") << 1 << 80 << (256 << 10) << 6;
        QTest::newRow("tiny files, across folders") << 3 << 90 << 12 << 130;
    }
    void files_filled_ahead_take_their_names_in_order_and_a_stop_leaves_the_rest()
    {
        QFETCH(int, folders);
        QFETCH(int, files_per_folder);
        QFETCH(int, file_size);
        QFETCH(int, stop_at);
        const QString tree = scratch.path() + QStringLiteral("/many-%1").arg(file_size);
        QList<TreeEntry> files;
        QList<ExtractItemInfo> items;
        for (int f = 0; f < folders; ++f) {
            const QString folder = QStringLiteral("F%1").arg(f);
            items.append(original("folder", "/" + folder, "", "/" + folder));
            for (int i = 0; i < files_per_folder; ++i) {
                const QString name = QStringLiteral("f%1").arg(i, 3, 10, QLatin1Char('0'));
                files.append({folder + "/" + name, QByteArray(file_size + i, char('a' + i % 26))});
                items.append(original("file", "/" + folder + "/" + name, name, "/" + folder));
            }
        }
        write_tree(tree, files);
        build_image(tree, tree + ".iso");
        const auto many = std::make_shared<ISOHandler>();
        many->open_iso(tree + ".iso");
        const int total = int(items.size());
        const auto info = [&](const QString& target) {
            return ExtractInfo{target, items, total, QFileInfo(tree + ".iso").size(), 0, {}};
        };
        const auto open_descriptors = [] { return QDir(QStringLiteral("/proc/self/fd")).count(); };
        const auto descriptors_before = open_descriptors();

        ExtractWorker whole(many, info(tree + "-out"));
        QStringList expected;
        for (const ExtractItemInfo& item : items) expected << entry_lines(item.name, int(expected.size() / 3) + 1, total);
        expected << QStringLiteral("status Extraction completed.\nTotal items: %1\nSuccessfully extracted: %1\n").arg(total)
                 << "completed";
        QCOMPARE(run(whole), expected);
        QCOMPARE(read_tree(tree + "-out"), read_tree(tree));

        // Over older versions of every file: those reported are replaced,
        // the others are exactly as they were.
        const QString target = tree + "-stopped";
        QList<TreeEntry> older;
        for (const TreeEntry& file : files) older.append({file.first, "older " + file.first.toUtf8()});
        write_tree(target, older);
        const auto inode = [&](const QString& name) {
            struct stat status {};
            ::stat(QFile::encodeName(target + "/" + name).constData(), &status);
            return status.st_ino;
        };
        QMap<QString, ino_t> inodes;
        for (const TreeEntry& file : older) inodes.insert(file.first, inode(file.first));
        ExtractWorker stopped(many, info(target));
        const QStringList lines = run(stopped, [stop_at](ExtractWorker& w) {
            QObject::connect(&w, &ExtractWorker::progress_updated, &w, [&w, stop_at](int done, int) {
                if (done == stop_at) w.should_stop = true;
            }, Qt::DirectConnection);
        });
        QCOMPARE(lines.last(), QStringLiteral("done %1/%2").arg(stop_at).arg(total));
        const QMap<QString, QByteArray> now = read_tree(target);
        QCOMPARE(now.size(), files.size() + folders);  // nothing else in the folders: no temporary left
        QSet<QString> reported;
        for (int i = 0; i < stop_at; ++i) reported.insert(items.at(i).path.mid(1));
        for (const TreeEntry& file : files) {
            const bool replaced = reported.contains(file.first);
            QCOMPARE(now.value(file.first), replaced ? file.second : "older " + file.first.toUtf8());
            if (!replaced) QCOMPARE(inode(file.first), inodes.value(file.first));
        }
        QCOMPARE(open_descriptors(), descriptors_before);
    }

    // Many small folders on a fresh target: folders are made ahead of their
    // turn under hidden names and take their own at their turn. A whole run
    // gives the tree; a stop leaves exactly the folders and files reported,
    // and nothing hidden.
    void folders_made_ahead_take_their_names_in_order_and_a_stop_removes_the_rest()
    {
        const QList<ExtractItemInfo> items = small_folders();
        const auto info = [&](const QString& target) {
            return ExtractInfo{target, items, int(items.size()), 0, 0, {}};
        };
        ExtractWorker whole(small_folders_image, info(scratch.path() + "/folders-out"));
        QCOMPARE(run(whole).last(), QStringLiteral("completed"));
        QCOMPARE(read_tree(scratch.path() + "/folders-out"), read_tree(scratch.path() + "/folders"));

        const int stop_at = 50;
        ExtractWorker stopped(small_folders_image, info(scratch.path() + "/folders-stopped"));
        run(stopped, [](ExtractWorker& w) {
            QObject::connect(&w, &ExtractWorker::progress_updated, &w, [&w](int done, int) {
                if (done == stop_at) w.should_stop = true;
            }, Qt::DirectConnection);
        });
        QMap<QString, QByteArray> reported;
        const QMap<QString, QByteArray> source = read_tree(scratch.path() + "/folders");
        for (int i = 0; i < stop_at; ++i) {
            const QString relative = items.at(i).path.mid(1) + (items.at(i).type == "folder" ? "/" : "");
            reported.insert(relative, source.value(relative));
        }
        QCOMPARE(read_tree(scratch.path() + "/folders-stopped"), reported);
    }

    // Every descriptor the process may have is taken by another part of the
    // program as the run reaches its second folder, and given back a while
    // later from another thread, with a limit that leaves the run room for
    // nothing ahead: the entry that needs one then waits for it rather than
    // fails, the run is whole, and its log says that it waited.
    void an_entry_waits_for_descriptors_that_run_out_meanwhile()
    {
        rlimit saved {};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
        rlimit lower = saved;
        lower.rlim_cur = std::min<rlim_t>(saved.rlim_max, rlim_t(descriptors_in_use() + 20));
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &lower), 0);
        const QString target = scratch.path() + "/starved";
        const QList<ExtractItemInfo> items = small_folders();
        ExtractWorker worker(small_folders_image, ExtractInfo{target, items, int(items.size()), 0, 0, {}});
        std::vector<int> taken;
        std::thread giving_back;
        QStringList lines;
        const QString log = printed_while([&] {
            lines = run(worker, [&](ExtractWorker& w) {
                QObject::connect(&w, &ExtractWorker::status_updated, &w, [&](const QString& text) {
                    if (text != "Extracting G01..." || giving_back.joinable()) return;
                    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
                    giving_back = std::thread([&taken] {
                        std::this_thread::sleep_for(std::chrono::milliseconds(300));
                        for (const int fd : taken) ::close(fd);
                    });
                }, Qt::DirectConnection);
            });
        });
        if (giving_back.joinable()) giving_back.join();
        ::setrlimit(RLIMIT_NOFILE, &saved);
        QVERIFY(!taken.empty());
        QCOMPARE(lines.last(), QStringLiteral("completed"));
        QCOMPARE(read_tree(target), read_tree(scratch.path() + "/folders"));
        QVERIFY2(log.contains("Too many open files: the extraction holds fewer files open ahead of its entries"),
                 qPrintable(log));
    }

    // The image extracted over its own earlier extraction, whole and
    // stopped half-way: the files replaced are the image's, the others the
    // earlier ones still (their inodes unchanged), and nothing hidden stays
    // anywhere, neither beside the files nor in the target.
    void over_an_earlier_extraction_nothing_hidden_stays_data()
    {
        QTest::addColumn<int>("stop_at");  // 0: never
        QTest::newRow("whole") << 0;
        QTest::newRow("stopped") << 50;
    }
    void over_an_earlier_extraction_nothing_hidden_stays()
    {
        QFETCH(int, stop_at);
        const QString target = scratch.path() + QStringLiteral("/again-%1").arg(stop_at);
        const QList<ExtractItemInfo> items = small_folders();
        const auto info = ExtractInfo{target, items, int(items.size()), 0, 0, {}};
        ExtractWorker first(small_folders_image, info);
        QCOMPARE(run(first).last(), QStringLiteral("completed"));
        const auto inode_of = [&](const QString& path) {
            struct stat status {};
            ::lstat(QFile::encodeName(target + path).constData(), &status);
            return status.st_ino;
        };
        QMap<QString, ino_t> before;
        for (const ExtractItemInfo& item : items) before.insert(item.path, inode_of(item.path));

        ExtractWorker again(small_folders_image, info);
        run(again, [stop_at](ExtractWorker& w) {
            QObject::connect(&w, &ExtractWorker::progress_updated, &w, [&w, stop_at](int done, int) {
                if (done == stop_at) w.should_stop = true;
            }, Qt::DirectConnection);
        });
        QCOMPARE(read_tree(target), read_tree(scratch.path() + "/folders"));
        for (int i = 0; i < items.size(); ++i) {
            if (items[i].type != "file") continue;
            const bool replaced = inode_of(items[i].path) != before.value(items[i].path);
            QVERIFY2(replaced == (stop_at == 0 || i < stop_at), qPrintable(items[i].path));
        }
        QDirIterator all(target, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
        while (all.hasNext()) QVERIFY2(!all.next().contains(".vardex-"), qPrintable(all.filePath()));
    }

    // A folder made ahead whose name is taken before its turn: by a file,
    // and the entry fails as it always did; by an empty folder, which is
    // used as it is (same folder) and receives the files. Either way the
    // hidden folder is gone.
    void a_folder_made_ahead_whose_name_is_taken_meets_what_stands_there_data()
    {
        QTest::addColumn<bool>("taken_by_folder");
        QTest::newRow("by a file") << false;
        QTest::newRow("by an empty folder") << true;
    }
    void a_folder_made_ahead_whose_name_is_taken_meets_what_stands_there()
    {
        QFETCH(bool, taken_by_folder);
        const QString target = scratch.path() + (taken_by_folder ? "/taken-by-folder" : "/taken-by-file");
        const QList<ExtractItemInfo> items = small_folders();
        ExtractWorker worker(small_folders_image, ExtractInfo{target, items, int(items.size()), 0, 0, {}});
        ino_t standing = 0;
        const QStringList lines = run(worker, [&](ExtractWorker& w) {
            QObject::connect(&w, &ExtractWorker::status_updated, &w, [&](const QString& text) {
                if (text != "Extracting G05...") return;
                if (taken_by_folder) {
                    QDir().mkpath(target + "/G05");
                    struct stat status {};
                    ::stat(QFile::encodeName(target + "/G05").constData(), &status);
                    standing = status.st_ino;
                } else {
                    write_tree(target, {{"G05", "a file"}});
                }
            }, Qt::DirectConnection);
        });
        const QMap<QString, QByteArray> now = read_tree(target);
        for (const QString& name : now.keys()) QVERIFY2(!name.contains(".vardex-"), qPrintable(name));
        if (taken_by_folder) {
            QCOMPARE(lines.last(), QStringLiteral("completed"));
            QCOMPARE(now, read_tree(scratch.path() + "/folders"));
            struct stat status {};
            ::stat(QFile::encodeName(target + "/G05").constData(), &status);
            QCOMPARE(status.st_ino, standing);
            return;
        }
        QVERIFY2(lines.last().contains("Failed to extract G05: Cannot create folder '" + target +
                                       "/G05': a file or a link stands there (the 3 entries inside it were not "
                                       "extracted)"),
                 qPrintable(lines.last()));
        QCOMPARE(now.value("G05"), QByteArray("a file"));
        QCOMPARE(now.size(), 1 + 39 * 4);
    }

    // The folders made ahead, swapped for links to a folder elsewhere before
    // their turn: none is given its entry's name through the link. Each
    // folder is made at its turn and receives its files, nothing lands
    // elsewhere, and nothing hidden stays.
    void a_folder_made_ahead_swapped_for_a_link_never_takes_its_name()
    {
        const QString target = scratch.path() + "/swapped-ahead";
        const QString elsewhere = scratch.path() + "/swapped-ahead-elsewhere";
        const QString moved = scratch.path() + "/swapped-ahead-moved";
        QVERIFY(QDir().mkpath(elsewhere) && QDir().mkpath(moved));
        const QList<ExtractItemInfo> items = small_folders();
        ExtractWorker worker(small_folders_image, ExtractInfo{target, items, int(items.size()), 0, 0, {}});
        int swapped = 0;
        const QStringList lines = run(worker, [&](ExtractWorker& w) {
            QObject::connect(&w, &ExtractWorker::status_updated, &w, [&](const QString& text) {
                if (text != "Extracting G05...") return;
                for (const QString& hidden : QDir(target).entryList({".vardex-*"}, QDir::Dirs | QDir::Hidden)) {
                    QVERIFY(QDir().rename(target + "/" + hidden, moved + "/" + hidden));
                    QVERIFY(QFile::link(elsewhere, target + "/" + hidden));
                    ++swapped;
                }
            }, Qt::DirectConnection);
        });
        QVERIFY(swapped > 0);
        QCOMPARE(lines.last(), QStringLiteral("completed"));
        QCOMPARE(read_tree(target), read_tree(scratch.path() + "/folders"));
        QVERIFY(QDir(elsewhere).isEmpty());
        for (const QFileInfo& entry : QDir(target).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            QVERIFY2(!entry.isSymLink() && !entry.fileName().startsWith(".vardex-"), qPrintable(entry.fileName()));
    }

    // The bar counts each entry's work once, and all of it once the entry is
    // handled: it reaches 100 with the last entry and not before. A small
    // file, then a folder of folders of files, each made or filled ahead
    // while the file is written; then the folder's name is taken by a file
    // (the folder fails, and what lies below it is not tried), or the
    // folder made ahead is moved away before its turn (it is made again at
    // its turn and its files are filled again).
    void the_bar_reaches_100_with_the_last_entry_and_not_before_data()
    {
        QTest::addColumn<bool>("folder_fails");
        QTest::newRow("a folder fails") << true;
        QTest::newRow("a folder made ahead is made and filled again") << false;
    }
    void the_bar_reaches_100_with_the_last_entry_and_not_before()
    {
        QFETCH(bool, folder_fails);
        const QString tree = scratch.path() + "/bar-tree";
        QList<ExtractItemInfo> items{original("file", "/A.txt", "", "/A.txt"), original("folder", "/F", "", "/F")};
        QList<TreeEntry> files{{"A.txt", "a"}};
        for (int g = 0; g < 4; ++g) {
            const QString folder = QStringLiteral("G%1").arg(g);
            items.append(original("folder", "/F/" + folder, folder, "/F"));
            for (const char* name : {"a", "b", "c"}) {
                files.append({"F/" + folder + "/" + name, QByteArray(64 << 10, name[0])});
                items.append(original("file", "/F/" + folder + "/" + name, folder + "/" + name, "/F"));
            }
        }
        if (!QFileInfo::exists(tree + ".iso")) {
            write_tree(tree, files);
            build_image(tree, tree + ".iso");
        }
        const auto image = std::make_shared<ISOHandler>();
        image->open_iso(tree + ".iso");

        const QString target = scratch.path() + (folder_fails ? "/bar-failed" : "/bar-again");
        const QString moved = target + "-moved";
        QVERIFY(QDir().mkpath(target));
        if (folder_fails) write_tree(target, {{"F", "a file"}});
        ExtractWorker worker(image, ExtractInfo{target, items, int(items.size()), 0, 0, {}});
        QStringList events;  // the bar's values and the entries' status texts, in order
        QObject::connect(&worker, &ExtractWorker::work_progress_updated, &worker,
                         [&](int percent) { events << QString::number(percent); }, Qt::DirectConnection);
        QObject::connect(&worker, &ExtractWorker::status_updated, &worker, [&](const QString& text) {
            events << text;
            if (folder_fails || text != "Extracting A.txt...") return;
            // The folders below F are made ahead, and their files filled
            // ahead meanwhile: each holds an unnamed file open in its folder.
            const auto filling = [&] {
                int open = 0;
                for (const QFileInfo& fd : QDir("/proc/self/fd").entryInfoList(QDir::AllEntries | QDir::System))
                    if (fd.symLinkTarget().startsWith(target + "/.vardex-")) ++open;
                return open;
            };
            for (int wait = 0; wait < 500 && filling() < 12; ++wait) QThread::msleep(10);
            QThread::msleep(100);  // the last of them filled
            const QStringList made = QDir(target).entryList({".vardex-*"}, QDir::Dirs | QDir::Hidden);
            QCOMPARE(made.size(), 1);
            QVERIFY(QDir().rename(target + "/" + made.first(), moved));
        }, Qt::DirectConnection);
        const QStringList lines = run(worker);

        // 100 comes after the last entry's turn, and before the summary.
        const qsizetype full = events.indexOf("100");
        const qsizetype last_turn = events.lastIndexOf(QRegularExpression("^Extracting items: .*"));
        QVERIFY2(full > last_turn && full == events.size() - 2, qPrintable(events.join(" | ")));
        if (folder_fails) {
            QVERIFY2(lines.last().contains("Failed items: F\n"), qPrintable(lines.last()));
        } else {
            QCOMPARE(lines.last(), QStringLiteral("completed"));
            QCOMPARE(read_tree(target), read_tree(tree));
        }
    }

    // A file extracted over an existing set-user-ID and set-group-ID file
    // keeps its permissions but never those two bits, which belonged to the
    // old content; nor does the copy of an added file take them from its
    // source.
    void no_file_is_left_set_user_or_group_id()
    {
        const QString target = scratch.path() + "/setid";
        write_tree(target, {{"x", "old x"}});
        const QString source = scratch.path() + "/setid-source/e.txt";
        write_tree(scratch.path() + "/setid-source", {{"e.txt", "e"}});
        for (const QString& path : {target + "/x", source})
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), 06755), 0);
        ExtractWorker worker(handler, info_of(target, {original("file", "/A/x", "", "/A/x"),
                                                       added("file", source, "", source)}));
        QCOMPARE(run(worker).last(), "completed");
        QCOMPARE(read_tree(target), (QMap<QString, QByteArray>{{"x", "xx"}, {"e.txt", "e"}}));
        for (const char* name : {"x", "e.txt"}) {
            struct stat status {};
            QCOMPARE(::stat(QFile::encodeName(target + "/" + QString::fromUtf8(name)).constData(), &status), 0);
            QCOMPARE(status.st_mode & 07777, 0755U);
        }
    }

    // Two entries with one destination, both filled ahead: the later in the
    // list wins, as it would one after the other.
    void of_two_entries_with_one_destination_the_later_wins()
    {
        ExtractItemInfo second = original("file", "/A/y", "", "/A/y");
        second.name = "x";
        ExtractWorker worker(handler, info_of(scratch.path() + "/twice", {original("file", "/A/x", "", "/A/x"), second}));
        run(worker);
        QCOMPARE(read_tree(scratch.path() + "/twice"), (QMap<QString, QByteArray>{{"x", "yyy"}}));
    }

    // A file extracted over an existing one keeps that file's permissions
    // and, where we may (as root), its owner and group, also when only the
    // group is not ours; a copy of an added file keeps its source's
    // permissions. The old file's other hard link keeps the old content: the
    // new file replaces the name, never the old data.
    void a_replaced_file_keeps_the_permissions_and_owner_it_had()
    {
        const QString target = scratch.path() + "/kept";
        write_tree(target, {{"x", "old x"}, {"b", "old b"}, {"e.txt", "old e"}, {"g", "old g"}});
        const QByteArray x = QFile::encodeName(target + "/x");
        QCOMPARE(::chmod(x.constData(), 0600), 0);
        QCOMPARE(::chmod(QFile::encodeName(target + "/e.txt").constData(), 0600), 0);
        QCOMPARE(::link(x.constData(), QFile::encodeName(scratch.path() + "/x-link").constData()), 0);
        const bool as_root = ::geteuid() == 0;
        if (as_root) {
            QCOMPARE(::chown(QFile::encodeName(target + "/b").constData(), 65534, 65534), 0);
            QCOMPARE(::chown(QFile::encodeName(target + "/e.txt").constData(), 65534, 65534), 0);
            QCOMPARE(::chown(QFile::encodeName(target + "/g").constData(), uid_t(-1), 1234), 0);  // chgrp 1234
        }
        const QString source = scratch.path() + "/d/e.txt";
        write_tree(scratch.path() + "/d", {{"e.txt", "e"}});
        QCOMPARE(::chmod(QFile::encodeName(source).constData(), 0640), 0);
        ExtractItemInfo g = original("file", "/A/y", "", "/A/y");
        g.name = "g";
        ExtractWorker worker(handler, info_of(target, {original("file", "/A/x", "", "/A/x"),
                                                       original("file", "/b", "", "/b"),
                                                       added("file", source, "", source), g}));
        QCOMPARE(run(worker).last(), "completed");

        const auto facts = [](const QString& path) {
            struct stat status {};
            ::stat(QFile::encodeName(path).constData(), &status);
            return status;
        };
        QCOMPARE(read_tree(target), (QMap<QString, QByteArray>{
                                        {"x", "xx"}, {"b", QByteArray(9000, 'b')}, {"e.txt", "e"}, {"g", "yyy"}}));
        QCOMPARE(facts(target + "/x").st_mode & 07777, 0600U);
        QCOMPARE(facts(target + "/e.txt").st_mode & 07777, 0640U);
        if (as_root) {
            QCOMPARE(facts(target + "/b").st_uid, 65534U);
            QCOMPARE(facts(target + "/b").st_gid, 65534U);
            QCOMPARE(facts(target + "/e.txt").st_uid, 65534U);
            QCOMPARE(facts(target + "/g").st_uid, 0U);
            QCOMPARE(facts(target + "/g").st_gid, 1234U);
        }
        QFile other_link(scratch.path() + "/x-link");
        QVERIFY(other_link.open(QIODevice::ReadOnly));
        QCOMPARE(other_link.readAll(), QByteArray("old x"));
    }
};

QTEST_GUILESS_MAIN(ExtractWorkerTest)
#include "extract_worker_test.moc"
