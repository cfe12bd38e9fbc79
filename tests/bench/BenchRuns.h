// vardex-bench run as a process by the tests, and what it prints read back.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "../iso/IsoTestSupport.h"

namespace bench_runs {

inline QString bench_program() { return qEnvironmentVariable("VARDEX_BUILD_DIR") + "/vardex-bench"; }

inline iso_test::ProcessResult bench(const QStringList& arguments) { return iso_test::run(bench_program(), arguments); }

inline QStringList lines_of(const QByteArray& text) { return QString::fromUtf8(text).split('\n', Qt::SkipEmptyParts); }

// A path as `vardex-bench list` prints it: control characters as "\xNN".
inline QString printed(const QString& path)
{
    QString result;
    for (const QChar c : path) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            result += QStringLiteral("\\x%1").arg(int(c.unicode()), 2, 16, QLatin1Char('0'));
        else result += c;
    }
    return result;
}

// A test over images, each in a folder of its own, removed whole afterwards
// (Qt cannot remove a file whose name is not UTF-8, and folders may come
// read-only out of an image).
template <class Param>
class ImagesTest : public ::testing::TestWithParam<Param> {
protected:
    void TearDown() override { iso_test::run("rm", {"-rf", work.path()}); }

    QTemporaryDir work;
};

}  // namespace bench_runs
