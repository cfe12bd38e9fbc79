// Which entries of one tree another lacks: the rule a stand-in for a damaged
// tree must pass and by which the entries only other trees hold are found.
#include <gtest/gtest.h>

#include <QStringList>

#include <functional>

#include "iso/TreeComparison.h"

// Readable failure messages for Qt texts.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

// A listing from lines "d /path", "f SIZE /path" (a file whose data cannot
// be told, or none) and "f SIZE@OFFSET /path" (a file whose data begins at
// OFFSET in the image), each folder before what it holds.
QList<ListingRecord> listing(const QStringList& lines)
{
    QList<ListingRecord> root;
    const std::function<QList<ListingRecord>*(QList<ListingRecord>&, const QString&)> folder =
        [&](QList<ListingRecord>& entries, const QString& path) -> QList<ListingRecord>* {
        if (path.isEmpty()) return &entries;
        for (ListingRecord& entry : entries) {
            if (entry.path == path) return &entry.children;
            if (entry.is_dir && path.startsWith(entry.path + '/')) return folder(entry.children, path);
        }
        return nullptr;
    };
    for (const QString& line : lines) {
        ListingRecord record;
        record.is_dir = line.startsWith("d ");
        record.path = line.section(' ', record.is_dir ? 1 : 2);
        record.name = record.path.section('/', -1);
        if (!record.is_dir) {
            const QString size = line.section(' ', 1, 1);
            record.size = size.section('@', 0, 0).toULongLong();
            if (size.contains('@')) record.data_offset = size.section('@', 1).toULongLong();
        }
        QList<ListingRecord>* parent = folder(root, record.path.left(record.path.lastIndexOf('/')));
        EXPECT_NE(parent, nullptr) << line.toStdString();
        if (parent) parent->append(record);
    }
    return root;
}

// A tree read folder by folder from its whole compared form, telling how
// many folders it read.
class ReaderOf final : public tree_comparison::FolderReader {
public:
    explicit ReaderOf(const tree_comparison::ComparedTree& tree) : tree_(tree) {}
    isolib::Tree tree() const override { return tree_.tree; }
    tree_comparison::ComparedEntry read_folder(const QString& path, tree_comparison::ComparedTree& into) override
    {
        ++folders_read;
        return copy(find(path), into, false);
    }
    tree_comparison::ComparedEntry read_whole(const QString& path, tree_comparison::ComparedTree& into) override
    {
        return copy(find(path), into, true);
    }
    int folders_read = 0;

private:
    const tree_comparison::ComparedEntry& find(const QString& path) const
    {
        const tree_comparison::ComparedEntry* folder = &tree_.root;
        for (const QString& name : path.split('/', Qt::SkipEmptyParts))
            for (const tree_comparison::ComparedEntry& entry : tree_.listed_in(*folder))
                if (tree_.name(entry) == name) folder = &entry;
        return *folder;
    }
    tree_comparison::ComparedEntry copy(const tree_comparison::ComparedEntry& folder, tree_comparison::ComparedTree& into,
                                        bool whole) const
    {
        std::vector<tree_comparison::ComparedEntry> block;
        for (const auto part : {tree_.listed_in(folder), tree_.left_out_of(folder)})
            for (const tree_comparison::ComparedEntry& entry : part) {
                tree_comparison::ComparedEntry copied = entry;
                if (entry.kind == tree_comparison::ComparedEntry::Kind::folder)
                    copied = whole ? copy(entry, into, true) : tree_comparison::ComparedEntry{};
                copied.kind = entry.kind;
                copied.substitute = entry.substitute;
                into.name_entry(copied, tree_.name(entry));
                block.push_back(copied);
            }
        tree_comparison::ComparedEntry result = folder;
        result.block = quint32(into.blocks.size());
        into.blocks.push_back(std::move(block));
        return result;
    }

    const tree_comparison::ComparedTree& tree_;
};

struct Case {
    const char* title;
    isolib::Tree held_tree;
    QStringList held;
    QList<ImageNote> held_notes;
    isolib::Tree wanted_tree;
    QStringList wanted;
    QStringList lacked;  // "path count"
};

const QString kLong = QString(70, 'L') + "_long name.txt";
const QString kCut = QString(64, 'L');
const QString kSmile = QStringLiteral("smile \U0001F600.txt");

// The lines "<kind> <size>/<name>" for each name `name_of` gives the numbers
// from 0 to `count` ("f 0 /" for empty files, "d /" for folders).
QStringList numbered(const QString& line_start, int count, const std::function<QString(int)>& name_of)
{
    QStringList lines;
    for (int i = 0; i < count; ++i) lines << line_start + name_of(i);
    return lines;
}

// genisoimage -J -R: 200 empty files and 200 empty folders whose names of
// 74 characters share their first 50, and Joliet's names of them, cut at 64.
QString long_name(const QString& kind, int i, int length)
{
    return (QString(50, 'p') + kind + QStringLiteral("_%1_").arg(100 + i) + QString(16, 'q')).left(length);
}
const QStringList kLongEmpties = numbered("f 0 /", 200, [](int i) { return long_name("file", i, 74); }) +
                                 numbered("d /", 200, [](int i) { return long_name("dir", i, 74); });
const QStringList kLongEmptiesCut = QStringList{"f 0 /a0", "d /a1"} +
                                    numbered("f 0 /", 200, [](int i) { return long_name("file", i, 64); }) +
                                    numbered("d /", 200, [](int i) { return long_name("dir", i, 64); });

// xorriso -as mkisofs -J -R: 81 empty files named "x" and four of : ? *,
// which Joliet records as "x____" numbered from 000.
QString of_three(int i)
{
    QString name = "x";
    for (int digit = 0; digit < 4; ++digit, i /= 3) name += QStringLiteral(":?*")[i % 3];
    return name;
}
const QStringList kWrittenAlike = numbered("f 0 /", 81, of_three);
const QStringList kWrittenAlikeNumbered =
    QStringList{"f 0 /a0"} + numbered("f 0 /", 81, [](int i) { return QStringLiteral("x____%1").arg(i, 3, 10, QChar(u'0')); });

// genisoimage numbers ISO 9660 names cut alike 000 to 009, then 00A.
const QStringList kCutAlike = numbered("f 0 /", 11, [](int i) { return QStringLiteral("emptyfile number %1.txt").arg(i); });
const QStringList kCutAlikeNumbered =
    QStringList{"f 0 /A.TXT"} +
    numbered("f 0 /", 11, [](int i) { return QStringLiteral("EMPTY00%1.TXT").arg(QString::number(i, 36).toUpper()); });

const Case kCases[] = {
    {"the same entries", isolib::Tree::rr, {"f 5@100 /a.txt", "d /sub", "f 2@200 /sub/b.txt", "f 0 /sub/empty"}, {},
     isolib::Tree::joliet, {"f 5@100 /a.txt", "d /sub", "f 2@200 /sub/b.txt", "f 0 /sub/empty"}, {}},
    {"a file hidden from the tree shown", isolib::Tree::rr, {"f 5@100 /a.txt", "d /sub", "f 2@200 /sub/b.txt"}, {},
     isolib::Tree::udf, {"f 5@100 /a.txt", "f 7@300 /secret.txt", "d /sub", "f 2@200 /sub/b.txt", "f 3@400 /sub/c.txt"},
     {"/secret.txt 1", "/sub/c.txt 1"}},
    {"a hidden folder is named once, with what it holds", isolib::Tree::rr, {"f 5@100 /a"}, {},
     isolib::Tree::joliet, {"f 5@100 /a", "d /x", "d /x/y", "f 1@200 /x/y/z"}, {"/x 3"}},
    {"what the shown tree holds more is no matter", isolib::Tree::rr, {"f 5@100 /a", "f 6@200 /b", "d /c"}, {},
     isolib::Tree::joliet, {"f 5@100 /a"}, {}},
    // genisoimage -hide y.txt -hide-joliet x.txt: two files of one size and time.
    {"files of one size with other data are other files, whatever their names", isolib::Tree::rr,
     {"f 6@100 /x.txt", "f 6@300 /same.txt", "f 0 /x.dat"}, {}, isolib::Tree::joliet,
     {"f 6@200 /y.txt", "f 6@400 /same.txt", "f 0 /y.dat"}, {"/y.txt 1", "/same.txt 1"}},
    {"names a tree cannot hold, in the form writers give them: by data, and by name where there is none",
     isolib::Tree::rr,
     {"f 4@100 /Artist: Song one.mp3", "f 5@200 /Artist: Song two?.mp3", "f 0 /Ctl\x01" "char.txt",
      "f 0 /a*b;c:d.txt", "f 0 /" + kSmile, "f 0 /cut " + kSmile, "d /What?", "f 0 /What?/in"},
     {},
     isolib::Tree::joliet,
     {"f 4@100 /Artist_ Song one.mp3", "f 5@200 /Artist_ Song two_.mp3", "f 0 /Ctl_char.txt", "f 0 /a_b_c_d.txt",
      "f 0 /smile _.txt", "f 0 /cut smile ", "d /What_", "f 0 /What_/in"},
     {}},
    {"names linked to one file are told apart by name", isolib::Tree::rr, {"f 5@100 /a.txt", "f 5@100 /b.txt"}, {},
     isolib::Tree::joliet, {"f 5@100 /b.txt", "f 5@100 /c.txt", "f 5@100 /a.txt"}, {"/c.txt 1"}},
    {"a file whose data one tree cannot tell is found by its name", isolib::Tree::rr, {"f 5@100 /a.txt"}, {},
     isolib::Tree::udf, {"f 0 /a.txt"}, {}},
    {"a link left out of the listing is held, where a tree without links records a file",
     isolib::Tree::rr, {"f 5@100 /a"}, {{ImageNote::Kind::symbolic_link, "/link", {}}},
     isolib::Tree::joliet, {"f 5@100 /a", "f 0 /link"}, {}},
    {"empty files whose names are cut short, alone or numbered", isolib::Tree::rr,
     {"f 0 /" + kLong, "d /dir", "f 0 /dir/" + QString(92, 'L') + "_one.txt",
      "f 0 /dir/" + QString(92, 'L') + "_two.txt", "f 0 /" + QString(86, 'x') + ".txt"},
     {},
     isolib::Tree::joliet,
     {"f 0 /" + kCut, "d /dir", "f 0 /dir/" + QString(60, 'L') + "0.txt", "f 0 /dir/" + QString(60, 'L') + "1.txt",
      "f 0 /" + QString(54, 'x') + "_1.txt"},
     {}},
    {"a cut-short name of another size and no data is another entry", isolib::Tree::rr, {"f 5 /" + kLong, "f 1 /z"},
     {}, isolib::Tree::joliet, {"f 6 /" + kCut, "f 1 /z"}, {"/" + kCut + " 1"}},
    {"one place with another size (a file stored compressed) is the same file where the names agree",
     isolib::Tree::rr, {"f 228894@100 /text.txt", "f 228894@500 /other.txt"}, {}, isolib::Tree::joliet,
     {"f 83564@100 /text.txt", "f 83564@500 /another.txt"}, {"/another.txt 1"}},
    {"ISO 9660 names, made by rules: by data, by case, by the names the rules make", isolib::Tree::udf,
     {"f 6@100 /a.txt", "f 5@200 /" + kLong, "d /Long folder", "f 1@300 /Long folder/x", "f 0 /Artist: one.mp3",
      "f 0 /Artist: two?.mp3", "f 0 /x.", "f 0 /smile " + kSmile},
     {},
     isolib::Tree::iso,
     {"f 6@100 /A.TXT", "f 5@200 /LLLLLLLL.TXT", "d /LONG_FOL", "f 1@300 /LONG_FOL/X", "f 0 /ARTIS000.MP3",
      "f 0 /ARTIST__.MP3", "f 0 /X", "f 0 /SMILE_____.TXT", "f 7@400 /SECRET.TXT", "f 0 /EMPTY.TXT"},
     {"/SECRET.TXT 1", "/EMPTY.TXT 1"}},
    {"folders of names nothing pairs are paired by the data they hold", isolib::Tree::rr,
     {"d /Fotos Ü", "f 1@100 /Fotos Ü/a", "d /Fotos Ö", "f 1@200 /Fotos Ö/b", "f 0 /Fotos Ö/c", "d /x"}, {},
     isolib::Tree::joliet,
     {"d /Fotos _", "f 1@200 /Fotos _/b", "f 0 /Fotos _/c", "d /Fotos", "f 1@100 /Fotos/a", "d /y", "f 1@300 /y/z"},
     {"/y 2"}},
    {"ISO 9660 folders named by rules are told apart by the data they hold", isolib::Tree::udf,
     {"d /folder_a", "f 1@100 /folder_a/file_a", "d /folder_b", "f 1@200 /folder_b/file_b"}, {},
     isolib::Tree::iso, {"d /FOLDE000", "f 1@200 /FOLDE000/FILE_B", "d /FOLDE001", "f 1@100 /FOLDE001/FILE_A"}, {}},
    // Rock Ridge moves folders deeper than 8 levels into one of the root;
    // the ISO 9660 names keep an empty record in their place.
    {"an ISO 9660 folder moved for depth is found where the other tree has it", isolib::Tree::udf,
     {"d /d1", "d /d1/d2", "d /d1/d2/d3 deep", "f 5@100 /d1/d2/d3 deep/leaf.txt", "f 0 /d1/d2/d3 deep/empty",
      "d /d1/d2/d3 deep/dir"},
     {},
     isolib::Tree::iso,
     {"d /D1", "d /D1/D2", "f 0 /D1/D2/D3_DEEP", "d /RR_MOVED", "d /RR_MOVED/D3_DEEP", "f 5@100 /RR_MOVED/D3_DEEP/LEAF.TXT",
      "f 0 /RR_MOVED/D3_DEEP/EMPTY", "d /RR_MOVED/D3_DEEP/DIR", "f 3@200 /RR_MOVED/D3_DEEP/SECRET.TXT"},
     {"/d1/d2/d3 deep/SECRET.TXT 1"}},
    {"a folder moved for depth whose name the ISO 9660 rules cut short", isolib::Tree::rr,
     {"d /d1", "d /d1/level ten", "f 5@100 /d1/level ten/leaf.txt", "f 0 /d1/level ten/empty"},
     {},
     isolib::Tree::iso,
     {"d /D1", "f 0 /D1/LEVEL000", "d /RR_MOVED", "d /RR_MOVED/LEVEL000", "f 5@100 /RR_MOVED/LEVEL000/LEAF.TXT",
      "f 0 /RR_MOVED/LEVEL000/EMPTY"},
     {}},
    {"a folder moved for depth with no data below it, whose name the ISO 9660 rules cut short", isolib::Tree::rr,
     {"d /d1", "d /d1/level ten", "d /d1/level ten/empty dir"},
     {},
     isolib::Tree::iso,
     {"d /D1", "f 0 /D1/LEVEL000", "d /RR_MOVED", "d /RR_MOVED/LEVEL000", "d /RR_MOVED/LEVEL000/EMPTY_DI"},
     {}},
    // xorriso numbers ISO 9660 names cut alike from 0, in place of their
    // last characters; a name numbered so is not another one's cut form.
    {"empty folders whose ISO 9660 names are cut alike and numbered", isolib::Tree::joliet,
     {"d /emptydir", "d /emptydir2", "f 0 /file2", "f 1@100 /a"}, {}, isolib::Tree::iso,
     {"f 1@100 /A", "d /EMPTYDI0", "d /EMPTYDI1", "f 0 /A0", "f 0 /FILE1"}, {"/FILE1 1"}},
    {"a substitute with no data is paired by what it is", isolib::Tree::rr, {"f 0 /__ (2)", "f 5@100 /good.txt"},
     {{ImageNote::Kind::renamed, "/__ (2)", ".."}}, isolib::Tree::joliet, {"f 5@100 /good.txt", "f 0 /qq"}, {}},
    {"a folder the shown tree could not read is not looked into", isolib::Tree::rr, {"f 5@100 /a", "d /sub"},
     {{ImageNote::Kind::unreadable, "/sub", "damaged"}}, isolib::Tree::joliet,
     {"f 5@100 /a", "d /sub", "f 1@200 /sub/b", "f 1@300 /sub/c"}, {}},
    {"a name that is a folder in one tree and a file in the other", isolib::Tree::rr, {"f 5@100 /a"}, {},
     isolib::Tree::joliet, {"d /a"}, {"/a 1"}},
    // ln x.txt y.txt; genisoimage -R -J -udf -hide y.txt -hide-joliet x.txt
    {"names of one data that neither equal nor derive from one another are two entries", isolib::Tree::rr,
     {"f 12@100 /x.txt", "f 7@200 /Song: one.mp3"}, {}, isolib::Tree::joliet,
     {"f 12@100 /y.txt", "f 7@200 /Song_ one.mp3"}, {"/y.txt 1"}},
    // genisoimage -J of Photos 2019/jan/a.jpg and Photos 2020/jan/a.jpg.
    {"folders that hold only folders, their ISO 9660 names cut alike crosswise, are known by all the data below "
     "them",
     isolib::Tree::udf,
     {"d /Photos 2019", "d /Photos 2019/jan", "f 4@100 /Photos 2019/jan/a.jpg", "d /Photos 2020", "d /Photos 2020/jan",
      "f 5@200 /Photos 2020/jan/a.jpg"},
     {},
     isolib::Tree::iso,
     {"d /PHOTO000", "d /PHOTO000/JAN", "f 5@200 /PHOTO000/JAN/A.JPG", "d /PHOTOS_2", "d /PHOTOS_2/JAN",
      "f 4@100 /PHOTOS_2/JAN/A.JPG"},
     {}},
    {"folders with no data below them whose names are cut alike are told apart by their shape", isolib::Tree::rr,
     {"d /long folder one", "f 0 /long folder one/in", "d /long folder two"}, {}, isolib::Tree::iso,
     {"d /LONG_000", "d /LONG_001", "f 0 /LONG_001/IN"}, {}},
    // Where names cannot tell which empty entry is which, the one held only
    // by the other tree is named wrongly.
    {"genisoimage's numbers of names cut alike go on with letters", isolib::Tree::rr, kCutAlike, {},
     isolib::Tree::iso, kCutAlikeNumbered, {"/A.TXT 1"}},
    {"names cut alike are looked for among any number of names that begin alike", isolib::Tree::rr, kLongEmpties,
     {}, isolib::Tree::joliet, kLongEmptiesCut, {"/a0 1", "/a1 1"}},
    {"names written alike, numbered by the writer", isolib::Tree::rr, kWrittenAlike, {}, isolib::Tree::joliet,
     kWrittenAlikeNumbered, {"/a0 1"}},
    {"names written alike, each written once", isolib::Tree::rr, {"f 0 /x:y", "f 0 /x?y"}, {}, isolib::Tree::joliet,
     {"f 0 /a0", "f 0 /x_y", "f 0 /x_y (2)"}, {"/a0 1"}},
    // xorriso's Joliet name of ab😀c is ab_c: one character, one "_".
    {"a character beyond 16 bits is written as one character", isolib::Tree::rr, {"f 0 /ab\U0001F600c"}, {},
     isolib::Tree::joliet, {"f 0 /ab__c", "f 0 /ab_c"}, {"/ab__c 1"}},
    // genisoimage moves both h folders into RR_MOVED, the second as H000.
    {"of folders moved for depth whose names agree by the rules, each is found by the data below it",
     isolib::Tree::udf, {"d /a", "d /a/h", "f 1@100 /a/h/one", "d /b", "d /b/h", "f 1@200 /b/h/two"}, {},
     isolib::Tree::iso,
     {"d /A", "f 0 /A/H", "d /B", "f 0 /B/H", "d /RR_MOVED", "d /RR_MOVED/H", "f 1@200 /RR_MOVED/H/TWO",
      "d /RR_MOVED/H000", "f 1@100 /RR_MOVED/H000/ONE"},
     {}},
};

TEST(TreeComparison, EntriesOneTreeLacks)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.title);
        const tree_comparison::ComparedTree wanted = tree_comparison::compared_tree(c.wanted_tree, listing(c.wanted), {});
        const QList<ListingRecord> held_listing = listing(c.held);
        // The tree shown is read where it lies; a stand-in is compared as listed.
        const tree_comparison::ComparedTree held = tree_comparison::compared_tree(c.held_tree, held_listing, c.held_notes);
        const tree_comparison::ListedTree listed{c.held_tree, held_listing, c.held_notes};
        // A tree not shown is read folder by folder as it is compared.
        ReaderOf reader(wanted);
        tree_comparison::ComparedTree found_in;
        for (const QList<tree_comparison::LackedEntry>& lacked :
             {tree_comparison::lacked_entries(held, wanted), tree_comparison::lacked_entries(listed, wanted),
              tree_comparison::lacked_entries(listed, reader, found_in)}) {
            QStringList found;
            for (const tree_comparison::LackedEntry& entry : lacked)
                found << entry.path + ' ' + QString::number(entry.count);
            EXPECT_EQ(found, c.lacked);
            qint64 count = 0;
            for (const QString& line : c.lacked) count += line.section(' ', -1).toLongLong();
            EXPECT_EQ(tree_comparison::count_of(lacked), count);
        }
    }
}

// The entries the other tree holds under the same name are told, to tell
// which names another tree records so too.
TEST(TreeComparison, EntriesOfTheSameNameAreTold)
{
    const tree_comparison::ComparedTree held = tree_comparison::compared_tree(
        isolib::Tree::rr, listing({"f 1@100 /Ôîòî.jpg", "f 5@200 /" + kLong, "f 2@300 /plain.txt"}), {});
    const tree_comparison::ComparedTree wanted = tree_comparison::compared_tree(
        isolib::Tree::joliet, listing({"f 1@100 /Ôîòî.jpg", "f 5@200 /" + kCut, "f 2@300 /plain.txt"}), {});
    QStringList told;
    tree_comparison::lacked_entries(held, wanted, [&](const QString& path) { told << path; });
    EXPECT_EQ(told, (QStringList{"/Ôîòî.jpg", "/plain.txt"}));
}

// An entry the tree shown lacks where it holds another entry under its name
// is told so, with what the tree shown holds there: that other version is
// what is not shown.
TEST(TreeComparison, WhatTheTreeShownHoldsUnderTheNameIsTold)
{
    const QList<ListingRecord> shown = listing({"f 9@100 /b.txt", "d /c", "f 1@400 /c/x", "f 3@700 /d.txt"});
    const tree_comparison::ListedTree held{isolib::Tree::rr, shown, {}};
    const auto told = [](const QList<tree_comparison::LackedEntry>& lacked) {
        QStringList lines;
        for (const tree_comparison::LackedEntry& entry : lacked)
            lines << entry.path + ' ' + (!entry.instead ? QStringLiteral("nothing")
                                         : *entry.instead == tree_comparison::ComparedEntry::Kind::folder
                                             ? QStringLiteral("folder")
                                             : QStringLiteral("file"));
        return lines;
    };
    const tree_comparison::ComparedTree joliet = tree_comparison::compared_tree(
        isolib::Tree::joliet, listing({"f 12@300 /b.txt", "f 3@500 /c", "f 2@600 /e.txt", "d /c_", "f 1@400 /c_/x"}), {});
    EXPECT_EQ(told(tree_comparison::lacked_entries(held, joliet)),
              (QStringList{"/b.txt file", "/c folder", "/e.txt nothing"}));
    // ISO 9660 names stand for names of any case.
    const tree_comparison::ComparedTree iso =
        tree_comparison::compared_tree(isolib::Tree::iso, listing({"f 12@300 /B.TXT", "f 5@800 /D.TXT"}), {});
    EXPECT_EQ(told(tree_comparison::lacked_entries(held, iso)), (QStringList{"/B.TXT file", "/D.TXT file"}));
}

// What the tree shown lacks is named once however many trees hold it: the
// entries two trees lack alike are one where they record one data (or, with
// none, bear one name as written), never where their data differs.
TEST(TreeComparison, AnEntryTwoTreesHoldIsOneEntry)
{
    const QList<ListingRecord> shown = listing({"f 1@100 /a.txt"});
    const tree_comparison::ComparedTree joliet = tree_comparison::compared_tree(
        isolib::Tree::joliet,
        listing({"f 1@100 /a.txt", "f 6@200 /Song_.mp3", "f 6@300 /x.txt", "f 0 /What_", "d /dir_", "f 2@400 /dir_/in"}),
        {});
    const tree_comparison::ComparedTree udf = tree_comparison::compared_tree(
        isolib::Tree::udf,
        listing({"f 1@100 /a.txt", "f 6@200 /Song?.mp3", "f 6@500 /x.txt", "f 0 /What?", "d /dir:", "f 2@400 /dir:/in"}),
        {});
    const tree_comparison::ListedTree held{isolib::Tree::rr, shown, {}};
    const QList<tree_comparison::LackedEntry> earlier = tree_comparison::lacked_entries(held, joliet);
    const QList<tree_comparison::LackedEntry> later = tree_comparison::lacked_entries(held, udf);
    ASSERT_EQ(earlier.size(), 4);
    ASSERT_EQ(later.size(), 4);
    EXPECT_EQ(tree_comparison::same_entries(earlier, later, false), (QList<qsizetype>{0, -1, 2, 3}));
}

// The names of a compared tree stand in pages: each name reads back as it
// was given, across the ends of pages, and after the names of a folder that
// could not be read are taken back.
TEST(TreeComparison, NamesReadBackAcrossPages)
{
    tree_comparison::ComparedNames names;
    QList<QPair<quint32, QString>> given;
    quint32 mark = 0;
    for (int i = 0; i < 30000; ++i) {
        const QString name = QStringLiteral("n%1_").arg(i) + QString(i % 7, QChar(u'x' + i % 3));
        if (i == 20000) mark = names.mark();
        if (i >= 20000 && i < 25000) continue;
        given.append({names.add(name), name});
    }
    names.truncate(mark);
    given.removeIf([&](const QPair<quint32, QString>& name) { return name.first >= mark; });
    for (int i = 0; i < 5000; ++i) {
        const QString name = QStringLiteral("again%1").arg(i);
        given.append({names.add(name), name});
    }
    ASSERT_GT(names.mark(), 2u << 16);
    for (const auto& [at, name] : given) ASSERT_EQ(names.at(at, quint16(name.size())), name) << at;
    const QString longest(tree_comparison::ComparedNames::kLongest + 10, 'L');
    EXPECT_EQ(names.at(names.add(longest), tree_comparison::ComparedNames::kLongest).size(),
              tree_comparison::ComparedNames::kLongest);
}

}  // namespace
