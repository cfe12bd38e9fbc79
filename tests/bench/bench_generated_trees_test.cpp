// Trees made from fixed seeds, holding the shapes on which the trees of an
// image are paired (names a tree cannot hold, long names cut alike, more
// than a hundred empty files and empty folders in one folder, folders that
// hold only folders, hard links, files of 0 and 1 byte), written by
// genisoimage and xorriso under a table of options and taken through
// `vardex-bench list`, `extract` and `resave`: where the writer hid nothing,
// nothing is called lost, and the extraction and the resave (read back by
// bsdtar) hold every file with its bytes and the names the shown tree gives.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <unistd.h>

#include <random>

#include "../iso/BenchRuns.h"

namespace {

using bench_runs::bench;
using bench_runs::lines_of;
using bench_runs::printed;
using iso_test::ProcessResult;

// A tree made from a seed, and what it holds.
class GeneratedTree {
public:
    GeneratedTree(const QString& root, std::uint32_t seed) : root_(root), random_(seed) {}

    void make()
    {
        names_a_tree_cannot_hold();
        long_names_cut_alike();
        many_empty_entries();
        folders_of_folders();
        hard_links();
        file("sizes/zero", {});
        file("sizes/one", "1");
        file("sizes/zero.dat", {});
        file("sizes/one.dat", "2");
    }

    qint64 files() const { return files_; }
    qint64 folders() const { return folders_; }
    // Each file's size and content, sorted.
    QStringList contents() const
    {
        QStringList sorted = contents_;
        sorted.sort();
        return sorted;
    }

private:
    int below(int n) { return int(random_() % std::uint32_t(n)); }

    QByteArray data()
    {
        const int size = below(4) == 0 ? 0 : below(3) == 0 ? 1 : 2 + below(300);
        QByteArray bytes(size, '\0');
        for (char& c : bytes) c = char(below(256));
        return bytes;
    }

    // A name of letters and of what trees cannot hold alike (* : ; ? \,
    // control characters, characters beyond Latin-1 and beyond 16 bits),
    // its number first: each name stays one of its own, also where a writer
    // cuts it at a character beyond 16 bits (genisoimage gives up on two
    // names cut alike there).
    QString name(int number)
    {
        static const QStringList pieces = {"a", "b", "k", "Q", "z", "0", "7", " ", "*", ":", ";", "?", "\\",
                                           QString(QChar(0x01)), QString(QChar(0x1F)), "é", "Ж",
                                           QStringLiteral("\U0001F600"), "."};
        QString text = pieces[below(5)] + QStringLiteral("%1-").arg(number);  // a letter first
        for (int n = 1 + below(8); n > 0; --n) text += pieces[below(int(pieces.size()))];
        return text;
    }

    void folder(const QString& rel)
    {
        QString path;
        for (const QString& part : rel.split('/')) {
            path += (path.isEmpty() ? "" : "/") + part;
            if (made_.contains(path)) continue;
            ASSERT_TRUE(QDir(root_).mkpath(path)) << path.toStdString();
            made_.insert(path);
            ++folders_;
        }
    }

    void file(const QString& rel, const QByteArray& bytes)
    {
        if (rel.contains('/')) folder(rel.section('/', 0, -2));
        iso_test::write_file(root_ + '/' + rel, bytes);
        contents_ << content_line(bytes);
        ++files_;
    }

    static QString content_line(const QByteArray& bytes)
    {
        return QStringLiteral("%1 %2").arg(bytes.size()).arg(
            QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()));
    }

    void names_a_tree_cannot_hold()
    {
        for (int i = 0; i < 40; ++i) file("names/" + name(i), data());
        for (const char* alike : {"x:y", "x?y", "x*y"}) file(QStringLiteral("names/") + alike, {});
        file(QStringLiteral("names/ab\U0001F600c"), {});
        file(QStringLiteral("names/xy\U0001F600z"), "z");
        folder(QStringLiteral("names/What?"));
        file(QStringLiteral("names/What*/in"), data());
    }

    // Names of 70 to 100 characters that begin alike for 50 (and differ
    // before 64, where Joliet cuts them).
    void long_names_cut_alike()
    {
        const QString beginning = QStringLiteral("A long name that writers cut short, the same for ").left(50);
        const auto middle = [&] {
            QString text;
            for (int n = 0; n < 8; ++n) text += QChar(u'a' + below(26));
            return text;
        };
        for (int i = 0; i < 12; ++i)
            file("long/" + beginning + middle() + QString(12 + below(30), QChar(u'x' + i % 3)) + ".txt",
                 i % 2 ? data() : QByteArray());
        for (int i = 0; i < 6; ++i) {
            const QString folder_name = beginning + middle() + QString(12 + below(20), 'f');
            if (i % 2) file("long/" + folder_name + "/inside.bin", data());
            else folder("long/" + folder_name);
        }
    }

    // More than a hundred empty files and folders whose names every tree
    // of ISO 9660 names cuts alike (ours at 30 and 31 characters too).
    void many_empty_entries()
    {
        for (int i = 0; i < 110; ++i)
            file(QStringLiteral("empties/an empty file among a great many, number %1.txt").arg(i), {});
        for (int i = 0; i < 105; ++i)
            folder(QStringLiteral("empties/an empty folder among a great many, number %1").arg(i));
        for (int i = 0; i < 8; ++i) file("empties/" + name(1000 + i), {});
        for (int i = 0; i < 8; ++i) folder("empties/" + name(2000 + i));
    }

    // Folders whose names the ISO 9660 rules cut alike, each holding only a
    // folder, which holds a file; and chains of folders with no file at all.
    void folders_of_folders()
    {
        for (const int year : {2019, 2020, 2021})
            file(QStringLiteral("photos/Photos %1/jan/a.jpg").arg(year), QByteArray::number(year) + data());
        for (int i = 0; i < 3; ++i) folder(QStringLiteral("photos/Only folders %1/below/and below").arg(i));
        folder(QStringLiteral("photos/Only folders 3/below"));
    }

    // Two names of one file in a folder, and a third in another.
    void hard_links()
    {
        file("links/x.txt", "linked " + data());
        for (const char* other : {"links/y.txt", "links/sub/z.txt"}) {
            folder(QString::fromLatin1(other).section('/', 0, -2));
            const QByteArray from = QFile::encodeName(root_ + "/links/x.txt");
            const QByteArray to = QFile::encodeName(root_ + '/' + other);
            ASSERT_EQ(::link(from.constData(), to.constData()), 0) << other;
            contents_ << content_line(iso_test::read_file(root_ + "/links/x.txt"));
            ++files_;
        }
    }

    QString root_;
    std::mt19937 random_;
    QSet<QString> made_;
    qint64 files_ = 0;
    qint64 folders_ = 0;
    QStringList contents_;
};

// A writer and its options.
struct Writing {
    const char* writer;  // "genisoimage" or "xorriso"
    QStringList options;
    std::uint32_t seed;  // of the tree written
    bool rock_ridge() const { return options.contains("-R"); }
};

void PrintTo(const Writing& writing, std::ostream* out)
{
    *out << writing.writer << ' ' << writing.options.join(' ').toStdString();
}

const Writing kWritings[] = {
    {"genisoimage", {"-J"}, 1},
    {"genisoimage", {"-J", "-R"}, 2},
    {"genisoimage", {"-J", "-R", "-udf"}, 3},
    {"genisoimage", {"-J", "-udf"}, 4},
    {"genisoimage", {"-J", "-joliet-long"}, 5},
    {"genisoimage", {"-iso-level", "4"}, 6},
    {"xorriso", {"-J"}, 7},
    {"xorriso", {"-J", "-R"}, 8},
    {"xorriso", {"-J", "-joliet-long"}, 9},
    {"xorriso", {"-iso-level", "4"}, 10},
};

// The lines of a snapshot (iso_test::tree_snapshot) as `vardex-bench list`
// prints them, and the contents of its files.
QStringList as_listed(const QStringList& snapshot)
{
    QStringList lines;
    for (const QString& line : snapshot) {
        if (line.startsWith("d ")) lines << "d /" + printed(line.mid(2));
        else if (line.startsWith("f "))
            lines << QStringLiteral("f %1 /%2").arg(line.section(' ', -2, -2), printed(line.section(' ', 1, -3)));
        else lines << line;
    }
    lines.sort();
    return lines;
}

QStringList contents_of(const QStringList& snapshot)
{
    QStringList contents;
    for (const QString& line : snapshot)
        if (line.startsWith("f ")) contents << line.section(' ', -2);
    contents.sort();
    return contents;
}

// The warnings that call an entry lost, or a folder unread.
QStringList losses(const ProcessResult& result)
{
    static const QRegularExpression lost(
        QStringLiteral("not shown: |not carried over|Skipped items|Failed items|could not be read|left out"));
    return lines_of(result.err).filter(lost);
}

class GeneratedTrees : public bench_runs::ImagesTest<Writing> {};

TEST_P(GeneratedTrees, NothingIsCalledLostAndEveryFileIsKept)
{
    const Writing& writing = GetParam();
    const QString source = work.filePath("source");
    GeneratedTree tree(source, writing.seed);
    tree.make();
    if (HasFatalFailure()) return;
    const QString image = work.filePath("image.iso");
    const QStringList write_to = {"-o", image, source};
    if (QString(writing.writer) == "genisoimage")
        iso_test::run_ok("genisoimage", QStringList{"-quiet"} + writing.options + write_to);
    else
        iso_test::run_ok("xorriso", QStringList{"-as", "mkisofs", "-quiet"} + writing.options + write_to);

    // Every entry is shown, and none is called lost.
    const ProcessResult listed = bench({"list", image});
    ASSERT_EQ(listed.exit_code, 0) << listed.err.toStdString();
    QStringList shown = lines_of(listed.out);
    EXPECT_EQ(shown.takeLast(), QStringLiteral("files %1 dirs %2").arg(tree.files()).arg(tree.folders()));
    shown.sort();
    EXPECT_EQ(losses(listed), QStringList()) << listed.err.toStdString();

    // The extraction holds every file, under the names shown, with its bytes.
    const QString extracted = work.filePath("extracted");
    const ProcessResult extraction = bench({"extract", image, extracted});
    ASSERT_EQ(extraction.exit_code, 0) << extraction.err.toStdString();
    EXPECT_EQ(losses(extraction), QStringList()) << extraction.err.toStdString();
    const QStringList extracted_snapshot = iso_test::tree_snapshot(extracted);
    EXPECT_EQ(as_listed(extracted_snapshot), shown);
    EXPECT_EQ(contents_of(extracted_snapshot), tree.contents());

    // So does the resave, read back by bsdtar: under the names shown where
    // it records them in Rock Ridge names, which bsdtar reads.
    const QString resaved = work.filePath("resaved.iso");
    const ProcessResult saved = bench({"resave", image, resaved});
    ASSERT_EQ(saved.exit_code, 0) << saved.err.toStdString();
    EXPECT_EQ(losses(saved), QStringList()) << saved.err.toStdString();
    const QString read_back = work.filePath("read-back");
    QDir().mkpath(read_back);
    iso_test::run_ok("bsdtar", {"-xf", resaved, "-C", read_back});
    const QStringList read_back_snapshot = iso_test::tree_snapshot(read_back);
    EXPECT_EQ(contents_of(read_back_snapshot), tree.contents());
    if (writing.rock_ridge()) {
        EXPECT_EQ(as_listed(read_back_snapshot), shown);
    }

    // A second save writes what the first did, where the first wrote names
    // a save keeps (with ISO 9660 names alone it gives names by its rules).
    const QString second = work.filePath("second.iso");
    ASSERT_EQ(bench({"resave", resaved, second}).exit_code, 0);
    const ProcessResult first_listed = bench({"list", resaved});
    const ProcessResult second_listed = bench({"list", second});
    EXPECT_EQ(losses(second_listed), QStringList()) << second_listed.err.toStdString();
    if (!first_listed.err.contains("a save with this image's trees writes it as")) {
        EXPECT_EQ(first_listed.out, second_listed.out);
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, GeneratedTrees, ::testing::ValuesIn(kWritings),
                         [](const ::testing::TestParamInfo<Writing>& param) {
                             QString title = QString(param.param.writer) + param.param.options.join("");
                             return title.remove(QRegularExpression("[^A-Za-z0-9]")).toStdString();
                         });

}  // namespace
