// Images with one tree damaged, each made at test time by genisoimage or
// our writer and patched by hand, taken through `vardex-bench list`,
// `extract` and `resave` (the resaved image read back by bsdtar): whatever a
// tree holds whole is listed, extracted and carried over whatever damage
// another tree has, and each damage is told once, truly.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <functional>

#include "BenchRuns.h"
#include "ImagePatches.h"
#include "IsoTestSupport.h"

namespace {

using namespace bench_runs;
using namespace image_patches;

// What one tree, asked for by name, lists (and, where `extracted`, what
// extracting through it writes), as the snapshot of the source it gives.
struct TreeView {
    const char* tree;  // "iso", "joliet", "rr" or "udf"
    std::function<QStringList(QStringList source)> holds;
    bool extracted = false;
};

// One damaged image: how its source folder is filled, how the image is
// made from it and damaged, and what comes out of it.
struct DamagedImage {
    const char* title;
    std::function<void(const QString& source)> fill;
    std::function<void(const QString& source, const QString& image)> make;
    std::function<void(const QString& image)> patch;
    // What the tree shown lists and the extraction writes, as the snapshot of
    // the source it gives; the source's own snapshot when not given.
    std::function<QStringList(QStringList source)> shown;
    // Each is told in the warnings of list, extract and resave, in one warning each time.
    QStringList told;
    // None is told in any warning.
    QStringList never_told = {};
    // Each is told in the resave's warnings as well.
    QStringList resave_told = {};
    // 1 where something shown cannot be extracted (a folder whose entries cannot be read).
    int extract_exit = 0;
    // What bsdtar reads back of the resaved image; what is shown when not given.
    std::function<QStringList(QStringList shown)> resaved = {};
    QList<TreeView> trees = {};
};

void PrintTo(const DamagedImage& image, std::ostream* out) { *out << image.title; }

// Four files in the root, a folder holding a file and a folder, and another.
void fill_folders(const QString& source)
{
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
        write_dated(source + '/' + name, QByteArray("this is ") + name + '\n', kTimeA);
    write_dated(source + "/docs/inner.txt", "inner\n", kTimeB);
    write_dated(source + "/docs/sub/deep.txt", "deep\n", kTimeA);
    write_dated(source + "/other/o.txt", "other\n", kTimeB);
}

// The same, with enough files in the root that its records take two sectors.
void fill_folders_and_a_long_root(const QString& source)
{
    fill_folders(source);
    for (int i = 0; i < 30; ++i) write_dated(source + QStringLiteral("/root%1.txt").arg(i), "root\n", kTimeB);
}

// The snapshot without the entries below the folder `folder`, which stays.
QStringList emptied(QStringList snapshot, const QString& folder)
{
    snapshot.removeIf([&](const QString& line) { return line.section(' ', 1, 1).startsWith(folder + '/'); });
    return snapshot;
}

// The snapshot as the ISO 9660 names of genisoimage record it.
QStringList as_iso_names(QStringList snapshot)
{
    for (QString& line : snapshot) {
        const QString rel = line.section(' ', 1, 1);
        line.replace(2, rel.size(), rel.toUpper());
    }
    return snapshot;
}

QStringList nothing(const QStringList&) { return {}; }

const auto genisoimage_with = [](QStringList options) {
    return [options](const QString& source, const QString& image) { genisoimage(options, source, image); };
};

// Lengthens the first record after "." and ".." of a folder so that it
// covers the records after it, as a damaged length byte does.
constexpr quint8 kCoveringLength = 250;

void lengthen_root_record(const QString& image)
{
    set_first_record_length(image, primary_root_sector(iso_test::read_file(image)), kCoveringLength);
}

void lengthen_iso_record(const QString& image, const QByteArray& folder)
{
    const qsizetype sector = iso_test::iso_folder_sector(iso_test::read_file(image), folder);
    ASSERT_GT(sector, 0) << "no folder " << folder.toStdString();
    set_first_record_length(image, sector, kCoveringLength);
}

void lengthen_joliet_record(const QString& image, const QByteArray& folder)
{
    const qsizetype sector = joliet_folder_sector(iso_test::read_file(image), folder);
    ASSERT_GT(sector, 0) << "no Joliet folder " << folder.toStdString();
    set_first_record_length(image, sector, kCoveringLength);
}

// Lengthens the last record of the first sector of the root folder so that
// it runs into the next sector, over the records that begin it.
void run_root_record_into_next_sector(const QString& image)
{
    patch_image(image, [](QByteArray& bytes) {
        const qsizetype sector = primary_root_sector(bytes);
        qsizetype last = sector * kSector;
        for (qsizetype at = last; at < (sector + 1) * kSector && bytes[at] != 0; at += uchar(bytes[at])) last = at;
        const qsizetype room = (sector + 1) * kSector - last;
        ASSERT_LT(room, 254) << "the last record leaves too much room";
        ASSERT_NE(bytes[(sector + 1) * kSector], 0) << "the root has one sector";
        bytes[last] = char(254);
    });
}

// Points the folder record `name` of the folder `in` at the folder `to`, in
// the ISO 9660 and the Joliet hierarchy alike ("/" for the root; folders in
// the root, by their names in genisoimage's ISO 9660 names).
void point_folder(const QString& image, const QByteArray& in, const QByteArray& name, const QByteArray& to)
{
    patch_image(image, [&](QByteArray& bytes) {
        for (const bool joliet : {false, true}) {
            const qsizetype root = joliet ? joliet_root_sector(bytes) : primary_root_sector(bytes);
            const auto folder_sector = [&](const QByteArray& folder) -> qsizetype {
                if (folder == "/") return root;
                const QByteArray identifier = joliet ? joliet_identifier(folder.toLower()) : folder;
                const qsizetype record = record_in_folder(bytes, root, identifier);
                return record < 0 ? 0 : le32_at(bytes, record + 2);
            };
            const qsizetype holder = folder_sector(in);
            ASSERT_GT(holder, 0) << in.toStdString();
            const qsizetype record = record_in_folder(bytes, holder, joliet ? joliet_identifier(name.toLower()) : name);
            ASSERT_GE(record, 0) << name.toStdString();
            put_both32(bytes, record + 2, quint32(folder_sector(to)));
        }
    });
}

// Makes the primary root record name no folder, and its path tables lead to
// the folder whose records begin at `sector` of `folder` ("/" or a folder of
// the root): the path table must not be taken for one that leads to the root.
void mislead_to_root(const QString& image, const QByteArray& folder, qsizetype sectors_in)
{
    patch_image(image, [&](QByteArray& bytes) {
        const qsizetype root = primary_root_sector(bytes);
        const qsizetype record = folder == "/" ? -1 : record_in_folder(bytes, root, folder);
        const qsizetype sector = folder == "/" ? root : le32_at(bytes, record + 2);
        ASSERT_GT(sector, 0) << folder.toStdString();
        lead_path_tables_to(bytes, quint32(sector + sectors_in));
        bytes[kPrimaryDescriptor + 156 + 25] = char(bytes[kPrimaryDescriptor + 156 + 25] & ~0x02);
    });
}

const QString kCovers = "The image is damaged: a directory record's length covers the records that follow it";
const QString kRootUnfound =
    "The ISO 9660 root record of this image is damaged (the root folder record does not name a folder), and the path "
    "table leads to no root folder either: its ISO 9660 names cannot be read, nor whether it holds Rock Ridge names, "
    "so a save writes none unless Rock Ridge is turned on in the volume properties.";
const QString kRockRidgeUnknown =
    "The opened image's ISO 9660 root could not be found (the root folder record does not name a folder), so "
    "whether it held Rock Ridge names is unknown: the saved image has none.";
// Nothing another tree holds is called lost.
const QStringList kNothingLost = {"not shown", "not carried over"};

QString loop_told(const QString& record, const QString& leads_to)
{
    return QStringLiteral("The image is damaged: the record of %1 leads back to %2, a folder that holds it")
        .arg(record, leads_to);
}

const DamagedImage kImages[] = {
    // A record that hides its neighbours.
    {"genisoimage -udf -J -R, the first record of the ISO 9660 root covers the others: UDF stands in",
     fill_folders, genisoimage_with({"-udf", "-J", "-R"}), lengthen_root_record, {},
     {"The Rock Ridge names of this image cannot all be read (/: " + kCovers + "); it is shown through its UDF names."},
     kNothingLost, {}, 0, {},
     {{"rr", nothing}, {"joliet", [](QStringList source) { return source; }, true}}},
    {"our writer, UDF, Joliet and Rock Ridge, a record of an ISO 9660 folder covers the next: UDF stands in",
     fill_folders, [](const QString& source, const QString& image) { our_writer({"--rr", "--joliet", "--udf"}, source, image); },
     [](const QString& image) { lengthen_iso_record(image, "DOCS"); }, {},
     {"The Rock Ridge names of this image cannot all be read (/docs: " + kCovers + "); it is shown through its UDF "
      "names."},
     kNothingLost},
    {"genisoimage -J -R, a record of a Joliet folder covers the next: Rock Ridge shows all, the damage is told",
     fill_folders, genisoimage_with({"-J", "-R"}), [](const QString& image) { lengthen_joliet_record(image, "docs"); },
     {},
     {"The Joliet names of this image cannot all be read (/docs: " + kCovers + "): what only they hold there cannot "
      "be told."},
     kNothingLost, {}, 0, {},
     {{"joliet", [](QStringList source) { return emptied(source, "docs"); }}}},
    {"genisoimage -udf -J -R, a record of the ISO 9660 root runs into its next sector: UDF stands in",
     fill_folders_and_a_long_root, genisoimage_with({"-udf", "-J", "-R"}), run_root_record_into_next_sector, {},
     {"The Rock Ridge names of this image cannot all be read (/: The image is damaged: a directory record runs past "
      "the end of its sector); it is shown through its UDF names."},
     kNothingLost},

    // A folder that lists itself.
    {"genisoimage -J -R, /docs/sub leads to /docs in both trees: only the record is lost, and named",
     fill_folders, genisoimage_with({"-J", "-R"}), [](const QString& image) { point_folder(image, "DOCS", "SUB", "DOCS"); },
     [](QStringList source) { return emptied(source, "docs/sub"); },
     {"/docs/sub: the folder's entries could not be read: " + loop_told("/docs/sub", "/docs"),
      "The Joliet names of this image cannot all be read (/docs/sub: " + loop_told("/docs/sub", "/docs") +
          "): what only they hold there cannot be told."},
     {"not shown"}, {"/docs/sub: its entries not carried over: they could not be read from the opened image"}, 1, {},
     {{"iso", [](QStringList source) { return as_iso_names(emptied(source, "docs/sub")); }}}},
    {"genisoimage -J -R, /other leads to the root in both trees: the root's files are sound",
     fill_folders, genisoimage_with({"-J", "-R"}), [](const QString& image) { point_folder(image, "/", "OTHER", "/"); },
     [](QStringList source) { return emptied(source, "other"); },
     {"/other: the folder's entries could not be read: " + loop_told("/other", "/")},
     {"not shown"}, {"/other: its entries not carried over: they could not be read from the opened image"}, 1},
    {"genisoimage -J -R, /docs/sub leads to the root in both trees: a loop deeper down ends alike",
     fill_folders, genisoimage_with({"-J", "-R"}), [](const QString& image) { point_folder(image, "DOCS", "SUB", "/"); },
     [](QStringList source) { return emptied(source, "docs/sub"); },
     {"/docs/sub: the folder's entries could not be read: " + loop_told("/docs/sub", "/")},
     {"not shown"}, {"/docs/sub: its entries not carried over: they could not be read from the opened image"}, 1},
    {"genisoimage -udf -J -R, /docs/sub leads to /docs in ISO 9660 and Joliet: UDF stands in whole",
     fill_folders, genisoimage_with({"-udf", "-J", "-R"}),
     [](const QString& image) { point_folder(image, "DOCS", "SUB", "DOCS"); }, {},
     {"The Rock Ridge names of this image cannot all be read (/docs/sub: " + loop_told("/docs/sub", "/docs") +
          "); it is shown through its UDF names.",
      "The Joliet names of this image cannot all be read (/docs/sub: " + loop_told("/docs/sub", "/docs") +
          "): what only they hold there cannot be told."},
     kNothingLost},

    // The root found truly, told once.
    {"genisoimage -J -R, no primary root record and a path table that leads to /docs: not taken for the root",
     fill_folders, genisoimage_with({"-J", "-R"}), [](const QString& image) { mislead_to_root(image, "DOCS", 0); }, {},
     {kRootUnfound}, kNothingLost + QStringList{"INNER", "cannot all be read", "found through the path table"},
     {kRockRidgeUnknown}},
    {"genisoimage -J -R, no primary root record and a path table that leads to the root's second sector",
     fill_folders_and_a_long_root, genisoimage_with({"-J", "-R"}),
     [](const QString& image) { mislead_to_root(image, "/", 1); }, {},
     {kRootUnfound}, kNothingLost + QStringList{"cannot all be read", "found through the path table"},
     {kRockRidgeUnknown}},
    {"genisoimage -J, no Joliet root record and no path table to it: the ISO 9660 names stand in, told once",
     fill_folders, genisoimage_with({"-J"}),
     [](const QString& image) {
         patch_image(image, [](QByteArray& bytes) {
             const qsizetype descriptor = joliet_descriptor(bytes);
             ASSERT_GT(descriptor, 0) << "no Joliet descriptor";
             damage_root_record(bytes, descriptor, "not a folder", false);
         });
     },
     as_iso_names,
     {"The Joliet root record of this image is damaged (the root folder record does not name a folder), and the "
      "path table leads to no root folder either: its Joliet names cannot be read.",
      "The image is shown through its ISO 9660 names."},
     kNothingLost + QStringList{"cannot all be read"}},
};

class DamagedTrees : public ::testing::TestWithParam<DamagedImage> {
protected:
    // Folders may come read-only out of an image.
    void TearDown() override { iso_test::run("rm", {"-rf", work.path()}); }

    QTemporaryDir work;
};

// Each of `told` in exactly one warning of `result`, none of `never_told` in any.
void expect_told(const char* step, const ProcessResult& result, const QStringList& told, const QStringList& never_told)
{
    const QStringList warnings = warnings_of(result);
    for (const QString& text : told)
        EXPECT_EQ(warnings.filter(text, Qt::CaseSensitive).size(), 1)
            << step << ": not told once: " << text.toStdString() << "\n" << result.err.toStdString();
    for (const QString& text : never_told)
        EXPECT_TRUE(warnings.filter(text, Qt::CaseSensitive).isEmpty())
            << step << ": told: " << text.toStdString() << "\n" << result.err.toStdString();
}

TEST_P(DamagedTrees, WhatATreeHoldsWholeIsListedExtractedAndSavedAndTheDamageToldOnce)
{
    const DamagedImage& row = GetParam();
    const MadeImage made = made_image(work.path(), row.fill, row.make, row.patch);
    const QString& image = made.image;
    const QStringList shown = row.shown ? row.shown(made.snapshot) : made.snapshot;

    const ProcessResult listed = bench({"list", image});
    ASSERT_EQ(listed.exit_code, 0) << listed.err.toStdString();
    EXPECT_EQ(sorted_listing(lines_of(listed.out)), listing_of_snapshot(shown));
    expect_told("list", listed, row.told, row.never_told);

    const ProcessResult extracted = bench({"extract", image, work.filePath("extracted")});
    EXPECT_EQ(extracted.exit_code, row.extract_exit) << extracted.err.toStdString();
    EXPECT_EQ(dated_snapshot(work.filePath("extracted")), shown);
    expect_told("extract", extracted, row.told, row.never_told);

    const QString resaved = work.filePath("resaved.iso");
    const ProcessResult saved = bench({"resave", image, resaved});
    ASSERT_EQ(saved.exit_code, 0) << saved.err.toStdString();
    expect_told("resave", saved, row.told + row.resave_told, row.never_told);
    QDir().mkpath(work.filePath("read-back"));
    iso_test::run_ok("bsdtar", {"-xf", resaved, "-C", work.filePath("read-back")});
    EXPECT_EQ(dated_snapshot(work.filePath("read-back")), row.resaved ? row.resaved(shown) : shown);

    for (const TreeView& view : row.trees) {
        SCOPED_TRACE(view.tree);
        const QStringList held = view.holds(made.snapshot);
        const ProcessResult in_tree = bench({"list", image, "--tree", view.tree});
        ASSERT_EQ(in_tree.exit_code, 0) << in_tree.err.toStdString();
        EXPECT_EQ(sorted_listing(lines_of(in_tree.out)), listing_of_snapshot(held));
        if (!view.extracted) continue;
        const QString out = work.filePath(QStringLiteral("extracted-%1").arg(view.tree));
        const ProcessResult through = bench({"extract", image, out, "--tree", view.tree});
        EXPECT_EQ(through.exit_code, 0) << through.err.toStdString();
        EXPECT_EQ(dated_snapshot(out), held);
    }
}

INSTANTIATE_TEST_SUITE_P(Images, DamagedTrees, ::testing::ValuesIn(kImages),
                         [](const ::testing::TestParamInfo<DamagedImage>& param) {
                             return "Image" + std::to_string(param.index);
                         });

}  // namespace
