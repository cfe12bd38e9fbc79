// Records of one data that disagree whether it is stored compressed: a
// xorriso image whose numbers.txt is stored compressed (zisofs), beside a
// stored file and a stored zisofs stream, with ISO 9660 records patched to
// lead to another file's data. Through `vardex-bench`, the tree asked for
// lists, extracts and resaves each file as its content: the record that
// bears a file's name decides its form; where none does, its data's own
// header does, and the file is named. No compressed stream is handed out as
// a file's content, and no stored file is decoded.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <functional>
#include <map>

#include "IsoTestSupport.h"

namespace {

using iso_test::ProcessResult;

QString bench_program() { return qEnvironmentVariable("VARDEX_BUILD_DIR") + "/vardex-bench"; }

QByteArray numbers()
{
    QByteArray text;
    for (int i = 1; i <= 20000; ++i) text += QByteArray::number(i) + '\n';
    return text;
}

// Where the ISO 9660 record of `identifier` ("AAA.TXT;1") starts in the image.
qsizetype iso_record(const QByteArray& image, const QByteArray& identifier)
{
    const qsizetype at = image.indexOf(char(identifier.size()) + identifier);
    if (at < 33 || image.indexOf(char(identifier.size()) + identifier, at + 1) >= 0) return -1;
    return at - 32;
}

// Makes the ISO 9660 record `to` lead to the data of the record `from`, at
// its stored size.
void lead_to_data_of(QByteArray& image, const QByteArray& to, const QByteArray& from)
{
    const qsizetype target = iso_record(image, to), source = iso_record(image, from);
    ASSERT_GT(target, 0) << to.toStdString();
    ASSERT_GT(source, 0) << from.toStdString();
    image.replace(target + 2, 16, image.mid(source + 2, 16));
}

void replace_once(QByteArray& image, const QByteArray& from, const QByteArray& to)
{
    ASSERT_EQ(from.size(), to.size());
    const qsizetype at = image.indexOf(from);
    ASSERT_GE(at, 0) << from.toStdString();
    ASSERT_EQ(image.indexOf(from, at + 1), -1) << from.toStdString();
    image.replace(at, to.size(), to);
}

class CompressionMarks : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (iso_test::run("xorriso", {"-version"}).exit_code != 0) GTEST_SKIP() << "xorriso is not installed";
        // The stored stream is the one xorriso writes for numbers.txt.
        const QString src = work.filePath("src");
        iso_test::write_file(src + "/aaa.txt", "hello aaa\n");
        iso_test::write_file(src + "/numbers.txt", numbers());
        const QString first = work.filePath("first.iso");
        make_image(src, first);
        const QByteArray made = iso_test::read_file(first);
        const qsizetype record = iso_record(made, "NUMBERS.TXT;1");
        ASSERT_GT(record, 0);
        const auto le32 = [&](qsizetype at) {
            quint32 v = 0;
            for (int i = 3; i >= 0; --i) v = v << 8 | quint8(made[at + i]);
            return v;
        };
        stream = made.mid(qsizetype(le32(record + 2)) * 2048, le32(record + 10));
        ASSERT_EQ(stream.left(8), QByteArray("\x37\xe4\x53\x96\xc9\xdb\xd6\x07", 8)) << "no zisofs stream";
        iso_test::write_file(src + "/stored.zf", stream);
        image = work.filePath("image.iso");
        make_image(src, image);
        contents = {{"aaa.txt", "hello aaa\n"}, {"numbers.txt", numbers()}, {"stored.zf", stream}};
    }

    // numbers.txt stored compressed, the others as they are.
    static void make_image(const QString& src, const QString& image)
    {
        iso_test::run_ok("xorriso", {"-outdev", image, "-joliet", "on", "-map", src, "/", "-set_filter_r", "--zisofs",
                                     "/numbers.txt", "--", "-commit"});
    }

    ProcessResult bench(const QStringList& arguments) { return iso_test::run(bench_program(), arguments); }

    QTemporaryDir work;
    QString image;
    QByteArray stream;
    std::map<QString, QByteArray> contents;
};

TEST_F(CompressionMarks, TheRecordOfTheFilesNameDecides)
{
    struct Row {
        const char* what;
        std::function<void(QByteArray&)> patch;
        QString tree;  // the tree read; empty for the one shown
        // The files read, the words of the warnings of the listing, and the
        // files read with no word of how.
        QStringList files;
        QStringList warning_words;
        QStringList quiet;
    };
    const Row rows[] = {
        {"aaa.txt's ISO 9660 record leads to numbers.txt's data",
         [](QByteArray& bytes) { lead_to_data_of(bytes, "AAA.TXT;1", "NUMBERS.TXT;1"); },
         "joliet",
         {"aaa.txt", "numbers.txt", "stored.zf"},
         {},
         {"aaa.txt", "numbers.txt", "stored.zf"}},
        {"and numbers.txt's Rock Ridge name is cut short: the Joliet tree is shown",
         [](QByteArray& bytes) {
             lead_to_data_of(bytes, "AAA.TXT;1", "NUMBERS.TXT;1");
             replace_once(bytes, QByteArray("NM\x10\x01\x00numbers.txt", 16), QByteArray("NM\x04\x01\x00numbers.txt", 16));
         },
         {},
         {"aaa.txt", "numbers.txt", "stored.zf"},
         {"/numbers.txt: read as stored compressed, as its data's own header tells"},
         {"aaa.txt", "stored.zf"}},
        {"and numbers.txt's records bear another name: none bears the Joliet name, its data's header tells",
         [](QByteArray& bytes) {
             lead_to_data_of(bytes, "AAA.TXT;1", "NUMBERS.TXT;1");
             replace_once(bytes, "NUMBERS.TXT;1", "NXMBERS.TXT;1");
             replace_once(bytes, QByteArray("NM\x10\x01\x00numbers.txt", 16), QByteArray("NM\x10\x01\x00nxmbers.txt", 16));
         },
         "joliet",
         {"numbers.txt", "stored.zf"},
         {"/numbers.txt: read as stored compressed, as its data's own header tells: no record can tell whether it is "
          "stored compressed (the ISO 9660 records of its data disagree whether it is stored compressed, and none of "
          "its name tells)"},
         {"stored.zf"}},
        {"numbers.txt's ISO 9660 record, marked, leads to stored.zf's data: stored.zf stays stored",
         [](QByteArray& bytes) { lead_to_data_of(bytes, "NUMBERS.TXT;1", "STORED.ZF;1"); },
         "joliet",
         {"aaa.txt", "stored.zf"},
         {},
         {"aaa.txt", "stored.zf"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        QByteArray bytes = iso_test::read_file(image);
        row.patch(bytes);
        const QString patched = work.filePath("patched.iso");
        iso_test::write_file(patched, bytes);
        QStringList tree;
        if (!row.tree.isEmpty()) tree << "--tree" << row.tree;

        const ProcessResult listed = bench(QStringList{"list", patched} + tree);
        ASSERT_EQ(listed.exit_code, 0) << listed.err.toStdString();
        for (const QString& name : row.files)
            EXPECT_TRUE(listed.out.contains(
                QStringLiteral("f %1 /%2\n").arg(contents.at(name).size()).arg(name).toUtf8()))
                << name.toStdString() << "\n" << listed.out.toStdString();
        for (const QString& words : row.warning_words)
            EXPECT_TRUE(listed.err.contains(words.toUtf8())) << words.toStdString() << "\n" << listed.err.toStdString();
        for (const QString& name : row.quiet)
            EXPECT_FALSE(listed.err.contains(QStringLiteral("warning: /%1: read").arg(name).toUtf8()))
                << name.toStdString() << "\n" << listed.err.toStdString();

        const QString out = work.filePath("out");
        QDir(out).removeRecursively();
        const ProcessResult extracted = bench(QStringList{"extract", patched, out} + tree);
        EXPECT_EQ(extracted.exit_code, 0) << extracted.err.toStdString();
        for (const QString& name : row.files)
            EXPECT_TRUE(iso_test::read_file(out + "/" + name) == contents.at(name)) << name.toStdString();

        // The tree shown carries the content of numbers.txt into a new image.
        if (row.tree.isEmpty()) {
            const QString resaved = work.filePath("resaved.iso");
            ASSERT_EQ(bench({"resave", patched, resaved}).exit_code, 0);
            const QString back = work.filePath("back");
            QDir(back).removeRecursively();
            QDir().mkpath(back);
            iso_test::run_ok("bsdtar", {"-xf", resaved, "-C", back});
            for (const QString& name : row.files)
                EXPECT_TRUE(iso_test::read_file(back + "/" + name) == contents.at(name)) << name.toStdString();
        }
    }
}

}  // namespace
