// Runs of a program on the slow storage of the preloaded library
// libvardex_slow_storage.so (slow_storage.cpp), and what it tells of them.
#pragma once

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QtGlobal>

namespace testsupport {

// The environment of a run on slow storage: every write into a file waits
// `us_per_mib` microseconds per MiB, `least_us` at least; with
// `without_tmpfile`, the disk has no unnamed files.
inline QProcessEnvironment slow_storage(int us_per_mib, int least_us = 0, bool without_tmpfile = false)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LD_PRELOAD", qEnvironmentVariable("VARDEX_BUILD_DIR") + "/libvardex_slow_storage.so");
    environment.insert("VARDEX_SLOW_WRITES_US_PER_MIB", QString::number(us_per_mib));
    environment.insert("VARDEX_SLOW_WRITES_MIN_US", QString::number(least_us));
    if (without_tmpfile) environment.insert("VARDEX_NO_TMPFILE", "1");
    return environment;
}

// `environment` with the slow storage telling each write it makes: a line
// "slow storage wrote N" on standard error, in the stream the program's own
// lines go to, so that each of them can be set beside the bytes written
// before it, whatever the machine's load makes of the time.
inline QProcessEnvironment telling_writes(QProcessEnvironment environment)
{
    environment.insert("VARDEX_SLOW_WRITES_TELL", "1");
    return environment;
}

// One line of standard error, with the bytes the run had written before it.
struct WrittenLine {
    qint64 written = 0;
    QString text;
};

// The lines of `standard_error` other than the slow storage's tellings.
inline QList<WrittenLine> lines_by_bytes_written(const QByteArray& standard_error)
{
    static const QByteArray mark("slow storage wrote ");
    QList<WrittenLine> lines;
    qint64 written = 0;
    for (const QByteArray& line : standard_error.split('\n')) {
        if (line.startsWith(mark))
            written += line.mid(mark.size()).toLongLong();
        else if (!line.isEmpty())
            lines.append({written, QString::fromUtf8(line)});
    }
    return lines;
}

}  // namespace testsupport
