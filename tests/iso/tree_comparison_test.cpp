// Which entries of one tree another lacks: the rule a stand-in for a damaged
// tree must pass and by which the entries only other trees hold are found.
#include <gtest/gtest.h>

#include <QStringList>

#include "iso/TreeComparison.h"

namespace {

// A listing from lines "d /path", "f SIZE /path" and "f SIZE:MTIME /path",
// each folder before what it holds.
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
            record.size = size.section(':', 0, 0).toULongLong();
            if (size.contains(':')) record.mtime = size.section(':', 1).toLongLong();
        }
        QList<ListingRecord>* parent = folder(root, record.path.left(record.path.lastIndexOf('/')));
        EXPECT_NE(parent, nullptr) << line.toStdString();
        if (parent) parent->append(record);
    }
    return root;
}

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

const Case kCases[] = {
    {"the same entries", isolib::Tree::rr, {"f 5 /a.txt", "d /sub", "f 2 /sub/b.txt"}, {},
     isolib::Tree::joliet, {"f 5 /a.txt", "d /sub", "f 2 /sub/b.txt"}, {}},
    {"a file hidden from the tree shown", isolib::Tree::rr, {"f 5 /a.txt", "d /sub", "f 2 /sub/b.txt"}, {},
     isolib::Tree::udf, {"f 5 /a.txt", "f 7 /secret.txt", "d /sub", "f 2 /sub/b.txt"}, {"/secret.txt 1"}},
    {"exactly one lacked among entries alike in kind and size", isolib::Tree::joliet,
     {"f 5 /a", "f 5 /b", "d /d", "f 5 /d/c"}, {},
     isolib::Tree::rr, {"f 5 /a", "f 5 /b", "d /d", "f 5 /d/c", "f 5 /d/e"}, {"/d/e 1"}},
    {"a hidden folder is named once, with what it holds", isolib::Tree::rr, {"f 5 /a"}, {},
     isolib::Tree::joliet, {"f 5 /a", "d /x", "d /x/y", "f 1 /x/y/z"}, {"/x 3"}},
    {"what the shown tree holds more is no matter", isolib::Tree::rr, {"f 5 /a", "f 6 /b", "d /c"}, {},
     isolib::Tree::joliet, {"f 5 /a"}, {}},
    {"a link left out of the listing is held, where a tree without links records a file",
     isolib::Tree::rr, {"f 5 /a"}, {{ImageNote::Kind::symbolic_link, "/link", {}}},
     isolib::Tree::joliet, {"f 5 /a", "f 0 /link"}, {}},
    {"names cut short, alone or numbered", isolib::Tree::rr,
     {"f 5 /" + kLong, "d /dir", "f 8 /dir/" + QString(92, 'L') + "_one.txt",
      "f 8 /dir/" + QString(92, 'L') + "_two.txt", "f 3 /" + QString(86, 'x') + ".txt"},
     {},
     isolib::Tree::joliet,
     {"f 5 /" + kCut, "d /dir", "f 8 /dir/" + QString(60, 'L') + "0.txt", "f 8 /dir/" + QString(60, 'L') + "1.txt",
      "f 3 /" + QString(54, 'x') + "_1.txt"},
     {}},
    {"a cut-short name of another size is another entry", isolib::Tree::rr, {"f 5 /" + kLong, "f 1 /z"}, {},
     isolib::Tree::joliet, {"f 6 /" + kCut, "f 1 /z"}, {"/" + kCut + " 1"}},
    {"the same name with another size (a file stored compressed) is the same entry", isolib::Tree::rr,
     {"f 228894 /text.txt"}, {}, isolib::Tree::joliet, {"f 83564 /text.txt"}, {}},
    {"ISO 9660 names, made by rules, by their case and else by what they are", isolib::Tree::udf,
     {"f 6 /a.txt", "f 5 /" + kCut, "d /Long folder", "f 1 /Long folder/x", "f 2 /x.", "f 1 /x"}, {},
     isolib::Tree::iso,
     {"f 6 /A.TXT", "f 5 /LLLLLLLL.TXT", "d /LONG_FOL", "f 1 /LONG_FOL/X", "f 2 /X", "f 1 /X_01",
      "f 7 /SECRET.TXT"},
     {"/SECRET.TXT 1"}},
    {"ISO 9660 folders named by rules are told apart by what they hold", isolib::Tree::udf,
     {"d /folder_a", "f 1 /folder_a/file_a", "d /folder_b", "f 2 /folder_b/file_b"}, {},
     isolib::Tree::iso, {"d /FOLDE000", "f 2 /FOLDE000/FILE_B", "d /FOLDE001", "f 1 /FOLDE001/FILE_A"}, {}},
    {"the one file left on either side, alike and of one time, under another name", isolib::Tree::udf,
     {"f 4:100 /" + QString(45, 'x'), "f 8:200 /" + QString(86, 'x') + ".txt"}, {}, isolib::Tree::joliet,
     {"f 4:100 /" + QString(86, 'x') + ".txt", "f 8:200 /" + QString(86, 'y') + ".txt"}, {}},
    {"the one file left on either side, of another time", isolib::Tree::rr, {"f 5:100 /a.txt", "f 5:100 /b.txt"}, {},
     isolib::Tree::joliet, {"f 5:100 /b.txt", "f 5:300 /extra.txt"}, {"/extra.txt 1"}},
    {"a substitute is paired by what it is", isolib::Tree::rr, {"f 7 /__ (2)", "f 5 /good.txt"},
     {{ImageNote::Kind::renamed, "/__ (2)", ".."}}, isolib::Tree::joliet, {"f 5 /good.txt", "f 7 /qq"}, {}},
    {"a folder the shown tree could not read is not looked into", isolib::Tree::rr, {"f 5 /a", "d /sub"},
     {{ImageNote::Kind::unreadable, "/sub", "damaged"}}, isolib::Tree::joliet,
     {"f 5 /a", "d /sub", "f 1 /sub/b", "f 1 /sub/c"}, {}},
    {"a name that is a folder in one tree and a file in the other", isolib::Tree::rr, {"f 5 /a"}, {},
     isolib::Tree::joliet, {"d /a"}, {"/a 1"}},
};

TEST(TreeComparison, EntriesOneTreeLacks)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.title);
        const tree_comparison::ComparedTree held = tree_comparison::compared_tree(c.held_tree, listing(c.held), c.held_notes);
        const tree_comparison::ComparedTree wanted = tree_comparison::compared_tree(c.wanted_tree, listing(c.wanted), {});
        const QList<tree_comparison::LackedEntry> lacked = tree_comparison::lacked_entries(held, wanted);
        QStringList found;
        for (const tree_comparison::LackedEntry& entry : lacked)
            found << entry.path + ' ' + QString::number(entry.count);
        EXPECT_EQ(found, c.lacked);
        qint64 count = 0;
        for (const QString& line : c.lacked) count += line.section(' ', -1).toLongLong();
        EXPECT_EQ(tree_comparison::count_of(lacked), count);
    }
}

// The entries the other tree holds under the same name are told, to tell
// which names another tree records so too.
TEST(TreeComparison, EntriesOfTheSameNameAreTold)
{
    const tree_comparison::ComparedTree held = tree_comparison::compared_tree(
        isolib::Tree::rr, listing({"f 1 /Ôîòî.jpg", "f 5 /" + kLong, "f 2 /plain.txt"}), {});
    const tree_comparison::ComparedTree wanted = tree_comparison::compared_tree(
        isolib::Tree::joliet, listing({"f 1 /Ôîòî.jpg", "f 5 /" + kCut, "f 2 /plain.txt"}), {});
    QStringList told;
    tree_comparison::lacked_entries(held, wanted, [&](const QString& path) { told << path; });
    EXPECT_EQ(told, (QStringList{"/Ôîòî.jpg", "/plain.txt"}));
}

}  // namespace
