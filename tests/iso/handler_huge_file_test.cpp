// A file over 4 GiB, stored by xorriso in several sections, is listed with its
// whole size and extracted byte for byte. Needs about 13 GiB of free disk.
#include <gtest/gtest.h>

#include <QDir>

#include "IsoTestSupport.h"
#include "iso/ISOHandler.h"

namespace {

TEST(HugeFile, FileOverFourGibibytes)
{
    iso_test::bind_library();
    QTemporaryDir work;
    constexpr quint64 kSize = 4ULL * 1024 * 1024 * 1024 + 3 * 1024 * 1024 + 5;
    if (!iso_test::disk_has_room(work.path(), 3 * kSize)) GTEST_SKIP() << "not enough free disk space";
    const QString src = work.filePath("huge");
    QDir().mkpath(src);
    {
        QFile sparse(src + "/huge.bin");
        ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
        ASSERT_TRUE(sparse.resize(qint64(kSize)));
        ASSERT_TRUE(sparse.seek(qint64(kSize) - 4));
        sparse.write("tail");
        ASSERT_TRUE(sparse.seek(4294965248LL - 2));
        sparse.write("seam");
    }
    const QString iso = work.filePath("huge.iso");
    iso_test::run_ok("xorriso", {"-as", "mkisofs", "-iso-level", "3", "-J", "-R", "-o", iso, src});

    ISOHandler handler;
    const OpenIsoResult result = handler.open_iso(iso);
    ASSERT_EQ(result.entries.size(), 1);
    EXPECT_EQ(result.entries[0].size, kSize);
    const QString out = work.filePath("out/huge.bin");
    handler.extract_files("/huge.bin", out);
    EXPECT_EQ(QFileInfo(out).size(), qint64(kSize));
    EXPECT_EQ(iso_test::run("cmp", {out, src + "/huge.bin"}).exit_code, 0);
}

}  // namespace
