// vardex-bench --progress while the data reaches the disk slowly (the writes
// of the process slowed by a preloaded library): the percentage moves with
// the data, so that no value stands while more than a quarter of it is
// written.
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "../support/ProgressHolding.h"
#include "../support/SlowStorage.h"
#include "support/ImageFixtures.h"

namespace {

constexpr int kFileMiB = 8;
constexpr int kMicrosPerMiB = 90000;  // the three files take about two seconds

struct SlowRun {
    int exit_code = -1;
    QList<testsupport::WrittenLine> lines;  // of standard error
};

SlowRun bench_with_slow_writes(const QStringList& arguments, const QString& temp_folder)
{
    QProcess process;
    QProcessEnvironment environment = testsupport::telling_writes(testsupport::slow_storage(kMicrosPerMiB));
    environment.insert("TMPDIR", temp_folder);
    process.setProcessEnvironment(environment);
    process.start(qEnvironmentVariable("VARDEX_BUILD_DIR") + "/vardex-bench", arguments);
    SlowRun run;
    if (!process.waitForFinished(60000)) process.kill();
    process.waitForFinished(1000);
    run.lines = testsupport::lines_by_bytes_written(process.readAllStandardError());
    run.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

// The bar values of the run's progress lines, with the bytes written before
// each came, up to "Saving...": the write is over then, and what follows
// (letting go of the images, the report) moves no data.
QList<QPair<qint64, int>> reports_of(const SlowRun& run)
{
    static const QRegularExpression progress_line("^(\\d+)% (.*)$");
    QList<QPair<qint64, int>> reports;
    for (const testsupport::WrittenLine& line : run.lines) {
        const QRegularExpressionMatch match = progress_line.match(line.text);
        if (!match.hasMatch()) continue;
        if (match.captured(2) == "Saving...") {
            reports.append({line.written, -1});
            break;
        }
        reports.append({line.written, match.captured(1).toInt()});
    }
    return reports;
}

QString described(const SlowRun& run)
{
    QString text;
    for (const testsupport::WrittenLine& line : run.lines)
        text += QString::number(line.written) + " bytes written: " + line.text + '\n';
    return text + "exit code " + QString::number(run.exit_code);
}

}  // namespace

class BenchProgressTest : public QObject {
    Q_OBJECT

    QTemporaryDir scratch;
    QString source;

private slots:
    void initTestCase()
    {
        source = scratch.path() + "/source";
        QList<TreeEntry> files;
        for (const char* name : {"one.bin", "two.bin", "three.bin"})
            files.append({name, QByteArray(kFileMiB << 20, name[0])});
        write_tree(source, files);
        QDir().mkpath(scratch.path() + "/tmp");
    }

    void the_percentage_moves_while_the_data_is_written_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("build") << "build";
        QTest::newRow("resave") << "resave";
    }
    void the_percentage_moves_while_the_data_is_written()
    {
        QFETCH(QString, command);
        QString input = source;
        if (command == "resave") {
            if (!have_tool("genisoimage")) QSKIP("genisoimage is missing");
            input = scratch.path() + "/input.iso";
            QCOMPARE(run_tool("genisoimage", {"-quiet", "-J", "-R", "-o", input, source}), 0);
        }
        const QString output = scratch.path() + "/" + command + ".iso";
        const SlowRun run =
            bench_with_slow_writes({command, input, output, "--progress", "--joliet"}, scratch.path() + "/tmp");
        QVERIFY2(run.exit_code == 0, qPrintable(described(run)));

        const testsupport::ProgressHolding holding = testsupport::longest_holding(reports_of(run));
        // The slow storage told the writes of the files' data.
        QVERIFY2(holding.run >= 3 * (qint64(kFileMiB) << 20) * 3 / 4, qPrintable(described(run)));
        QVERIFY2(holding.longest * 4 <= holding.run,
                 qPrintable(QString("%1% was shown while %2 of %3 bytes were written:\n")
                                .arg(holding.value)
                                .arg(holding.longest)
                                .arg(holding.run) +
                            described(run)));
        QCOMPARE(QFileInfo(output).size() >= 3 * (qint64(kFileMiB) << 20), true);
    }
};

QTEST_GUILESS_MAIN(BenchProgressTest)
#include "bench_progress_test.moc"
