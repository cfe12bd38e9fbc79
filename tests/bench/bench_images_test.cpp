// Images made by the independent tools (and a few by our own writer), each
// taken through `vardex-bench list`, `extract` and `resave`: every entry the
// image holds is listed, extracted with its content and modification time,
// and carried into the resaved image (read back by bsdtar), or a warning
// names what is not.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <functional>

#include "../iso/BenchRuns.h"
#include "../iso/ImagePatches.h"
#include "../iso/IsoTestSupport.h"

namespace {

using bench_runs::bench;
using bench_runs::dated_snapshot;
using bench_runs::file_line;
using bench_runs::genisoimage;
using bench_runs::kTimeA;
using bench_runs::kTimeB;
using bench_runs::lines_of;
using bench_runs::listing_of_snapshot;
using bench_runs::made_image;
using bench_runs::MadeImage;
using bench_runs::our_writer;
using bench_runs::ProcessResult;
using bench_runs::sorted_listing;
using bench_runs::warnings_of;
using bench_runs::write_dated;
using image_patches::cut_iso_record_short;
using image_patches::cut_joliet_record_short;
using image_patches::cut_root_record_short;
using image_patches::damage_primary_root;
using image_patches::patch_iso_record;
using image_patches::put_both32;

// A file whose name is the bytes `name`, which need not be UTF-8 (such a file
// is missing from dated_snapshot: Qt does not list it).
void write_dated_raw(const QString& folder, const QByteArray& name, const QByteArray& data, qint64 mtime)
{
    const QByteArray path = QFile::encodeName(folder) + '/' + name;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path.toStdString();
    ASSERT_EQ(::write(fd, data.constData(), std::size_t(data.size())), data.size());
    ::close(fd);
    const struct utimbuf times {static_cast<time_t>(mtime), static_cast<time_t>(mtime)};
    ASSERT_EQ(::utime(path.constData(), &times), 0);
}

// One image of the table: how its source folder is filled, how the image is
// made from it, what extraction and the resaved image hold, and what the
// warnings must name.
struct Fixture {
    const char* title;
    std::function<void(const QString& source)> fill;
    std::function<void(const QString& source, const QString& image)> make;
    // The source's snapshot as the image gives it back; the snapshot itself when not given.
    std::function<QStringList(QStringList source_snapshot)> expected;
    QStringList warning_words;  // each appears in the warnings of list, extract and resave
    // Each appears in the resave's warnings as well: names the save writes otherwise.
    QStringList resave_warning_words = {};
    // What bsdtar reads back of the resaved image, where that is not what the
    // image shows: bsdtar reads Joliet names, which a save without Rock Ridge
    // cuts at 64 characters.
    std::function<QStringList(QStringList expected)> read_back = {};
};

// A failing case is told by its title.
void PrintTo(const Fixture& fixture, std::ostream* out) { *out << fixture.title; }

void fill_ordinary(const QString& source)
{
    write_dated(source + "/a.txt", "hello\n", kTimeA);
    write_dated(source + "/sub/b.dat", QByteArray(5000, 'b'), kTimeB);
    write_dated(source + "/sub/deeper/c.txt", "c\n", kTimeA);
}

QStringList with_line(QStringList snapshot, const QString& line)
{
    snapshot << line;
    snapshot.sort();
    return snapshot;
}

QStringList without_special_files(QStringList snapshot)
{
    snapshot.removeIf([](const QString& line) { return line.startsWith("s ") || line.startsWith("l "); });
    return snapshot;
}

// Files xorriso stores compressed (zisofs): a text of 200,000 bytes and
// blocks of zeros; a file too short to gain stays as it is.
void fill_compressible(const QString& source)
{
    QByteArray text;
    for (int line = 0; text.size() < 200000; ++line)
        text += "line " + QByteArray::number(line) + ": stored compressed, read as it was\n";
    text.truncate(200000);
    write_dated(source + "/text.txt", text, kTimeA);
    write_dated(source + "/sub/zeros.bin", QByteArray(300000, '\0'), kTimeB);
    write_dated(source + "/sub/small.txt", "hello\n", kTimeA);
}

void xorriso_zisofs(const QStringList& zisofs_options, const QString& source, const QString& image)
{
    iso_test::run_ok("xorriso", QStringList{"-outdev", image} + zisofs_options +
                                    QStringList{"-joliet", "on", "-map", source, "/", "-set_filter_r", "--zisofs",
                                                "/", "--", "-commit"});
}

// Gives the image's boot record the boot system identifier of a system
// other than El Torito: the record stays, the image no longer boots by it.
void rename_boot_system(const QString& image)
{
    QByteArray bytes = iso_test::read_file(image);
    for (qsizetype sector = 16; sector < 32 && (sector + 1) * 2048 <= bytes.size(); ++sector) {
        const qsizetype at = sector * 2048;
        if (bytes.mid(at + 1, 5) != "CD001" || bytes[at] != '\0') continue;  // not a boot record
        ASSERT_EQ(bytes.mid(at + 7, 23), "EL TORITO SPECIFICATION");
        bytes.replace(at + 7, 32, QByteArray("ANOTHER BOOT SYSTEM").leftJustified(32, '\0'));
        iso_test::write_file(image, bytes);
        return;
    }
    FAIL() << "no boot record";
}

// Names Joliet and UDF cannot hold: ":" and "?" (two of them alike but for
// those), a control character and a character beyond 16 bits, beside a
// folder of ordinary names.
void fill_names_not_held(const QString& source)
{
    write_dated(source + "/music/Artist: Song one.mp3", "song 1\n", kTimeA);
    write_dated(source + "/music/Artist: Song two?.mp3", "song 2\n", kTimeA);
    write_dated(source + "/music/Ctl\x01" "char.txt", "control\n", kTimeB);
    write_dated(source + QStringLiteral("/music/smile \U0001F600.txt"), "smile\n", kTimeB);
    write_dated(source + "/music/empty: none.txt", "", kTimeB);
    for (const char* name : {"x:y", "x?y"}) write_dated(source + "/music/" + name, "", kTimeB);
    for (const char* name : {"o1.txt", "o2.txt", "o3.txt"}) write_dated(source + "/other/" + name, name, kTimeA);
}

// The names fill_names_not_held writes as genisoimage records them in
// Joliet and UDF ("_" for what they cannot hold; a name is cut where a
// character beyond 16 bits stands), as they are shown: of two names
// recorded alike, the second under a substitute.
QStringList as_joliet_records_them(QStringList snapshot)
{
    snapshot.replaceInStrings("music/x?y ", "music/x_y (2) ")
        .replaceInStrings(":", "_")
        .replaceInStrings("?", "_")
        .replaceInStrings("\x01", "_")
        .replaceInStrings(QStringLiteral("smile \U0001F600.txt"), "smile ");
    snapshot.sort();
    return snapshot;
}

// Two files of one size and one time, each hidden from other trees.
void fill_twins(const QString& source)
{
    fill_ordinary(source);
    write_dated(source + "/x.txt", "twin\n!", kTimeA);
    write_dated(source + "/y.txt", "twin\n?", kTimeA);
}

// A file and a second name of it (a hard link), beside ordinary files.
void fill_hard_link(const QString& source)
{
    fill_ordinary(source);
    write_dated(source + "/x.txt", "linked\n", kTimeA);
    ASSERT_EQ(::link(QFile::encodeName(source + "/x.txt").constData(), QFile::encodeName(source + "/y.txt").constData()),
              0);
}

// Folders that hold only a folder each, whose ISO 9660 names genisoimage
// cuts alike (PHOTO000 and PHOTOS_2, the first for the second folder),
// beside another folder.
void fill_folders_of_folders(const QString& source)
{
    write_dated(source + "/Photos 2019/jan/a.jpg", "one\n", kTimeA);
    write_dated(source + "/Photos 2020/jan/a.jpg", "two2\n", kTimeB);
    write_dated(source + "/other/o1.txt", "o\n", kTimeA);
}

// Makes the Joliet record of the folder `name` place its folder far past the
// end of the image.
void joliet_folder_past_the_end(const QString& image, const QByteArray& name)
{
    image_patches::patch_image(image, [&](QByteArray& bytes) {
        const qsizetype record = image_patches::joliet_record(bytes, name, true);
        ASSERT_GE(record, 0) << "no Joliet folder " << name.toStdString();
        put_both32(bytes, record + 2, 0x007F0000);
    });
}

QStringList without_file(QStringList snapshot, const QString& rel)
{
    snapshot.removeIf([&](const QString& line) { return line.startsWith("f " + rel + ' '); });
    return snapshot;
}

// Cuts the first compression entry ("ZF") short: 8 bytes where it needs 16.
void cut_compression_entry_short(const QString& image)
{
    QByteArray bytes = iso_test::read_file(image);
    const qsizetype entry = bytes.indexOf(QByteArray("ZF\x10\x01pz", 6));
    ASSERT_GE(entry, 0) << "no compression entry";
    bytes[entry + 2] = 8;
    iso_test::write_file(image, bytes);
}

// Makes the ISO 9660 record of the file `identifier` give a size that runs
// far past the end of the image.
void iso_size_past_the_end(const QString& image, const QByteArray& identifier)
{
    patch_iso_record(image, identifier,
                     [](QByteArray& bytes, qsizetype record) { put_both32(bytes, record + 10, 0x7FF00000); });
}

// Makes the ISO 9660 record of the file `identifier` place its data far
// past the end of the image.
void iso_extent_past_the_end(const QString& image, const QByteArray& identifier)
{
    patch_iso_record(image, identifier,
                     [](QByteArray& bytes, qsizetype record) { put_both32(bytes, record + 2, 0x7FF00000); });
}

// Makes the ISO 9660 and Joliet records of the file b.dat give it `size`
// bytes (its UDF file entry keeps its own).
void cut_iso_and_joliet_sizes(const QString& image, quint32 size)
{
    const auto cut = [size](QByteArray& bytes, qsizetype record) { put_both32(bytes, record + 10, size); };
    patch_iso_record(image, "B.DAT;1", cut);
    patch_iso_record(image, QByteArray("\0b\0.\0d\0a\0t", 10), cut);
}

// Clears the folder flag of the ISO 9660 record of the folder `identifier`.
void clear_folder_flag(const QString& image, const QByteArray& identifier)
{
    patch_iso_record(image, identifier, [](QByteArray& bytes, qsizetype record) {
        ASSERT_EQ(bytes[record + 25] & 0x02, 0x02) << "not a folder record";
        bytes[record + 25] = char(bytes[record + 25] & ~0x02);
    });
}

// Damages the SP entry of the root's "." record: no Rock Ridge entry, and
// no mark of data stored compressed, can be read.
void damage_sp_entry(const QString& image)
{
    QByteArray bytes = iso_test::read_file(image);
    const qsizetype sp = bytes.indexOf(QByteArray("SP\x07\x01\xbe\xef", 6));
    ASSERT_GT(sp, 0) << "no SP entry";
    bytes[sp + 2] = 3;
    iso_test::write_file(image, bytes);
}

// Zeroes the sectors where a UDF tree's anchors stand (256, the last, and
// 256 before the last): the UDF tree cannot be read at all.
void drop_udf_anchors(const QString& image)
{
    QByteArray bytes = iso_test::read_file(image);
    const qsizetype last = bytes.size() / 2048 - 1;
    for (const qsizetype sector : {qsizetype(256), last, last - 256})
        if (sector >= 256) bytes.replace(sector * 2048, 2048, QByteArray(2048, '\0'));
    iso_test::write_file(image, bytes);
}

// Beside ordinary files, a file that holds zisofs2 data as xorriso stores
// it, kept as it is (for a later build): no record marks it compressed.
void fill_with_a_stored_zisofs2_stream(const QString& source)
{
    fill_ordinary(source);
    QTemporaryDir scratch;
    fill_compressible(scratch.filePath("src"));
    const QString compressed = scratch.filePath("z2.iso");
    xorriso_zisofs({"-zisofs", "version_2=on"}, scratch.filePath("src"), compressed);
    const QByteArray stored = iso_test::run_ok("isoinfo", {"-i", compressed, "-x", "/TEXT.TXT;1"});
    ASSERT_EQ(stored.left(8), QByteArray("\xef\x22\x55\xa1\xbc\x1b\x95\xa0", 8));
    write_dated(source + "/kept.zf", stored, kTimeB);
}

// Where the UDF file identifier that names `name` (8-bit) starts in `bytes`.
qsizetype udf_identifier_at(const QByteArray& bytes, const QByteArray& name)
{
    for (qsizetype at = 0; at + 40 + name.size() <= bytes.size(); at += 4) {
        const auto* tag = reinterpret_cast<const unsigned char*>(bytes.constData() + at);
        if (tag[0] != 0x01 || tag[1] != 0x01) continue;  // file identifier descriptor
        unsigned sum = 0;
        for (int k = 0; k < 16; ++k)
            if (k != 4) sum += tag[k];
        if ((sum & 0xFF) != tag[4]) continue;
        const int implementation_use = tag[36] | (tag[37] << 8);
        if (bytes.mid(at + 38 + implementation_use, 1 + name.size()) == '\x08' + name) return at;
    }
    return -1;
}

// Breaks the descriptor checksum of the UDF file identifier that names `name`.
void break_udf_identifier(const QString& image, const QByteArray& name)
{
    QByteArray bytes = iso_test::read_file(image);
    const qsizetype found = udf_identifier_at(bytes, name);
    ASSERT_GE(found, 0) << "no file identifier names " << name.toStdString();
    bytes[found + 4] = char(bytes[found + 4] ^ 0x5A);
    iso_test::write_file(image, bytes);
}

// Records `other` in the bytes of the UDF name `name` (8-bit): 8-bit when it
// is as long, else 16-bit with half as many characters, as a writer that cuts
// UDF names short would leave it. The descriptor's CRC and checksum are made
// anew.
void rename_udf_identifier(const QString& image, const QByteArray& name, const QByteArray& other)
{
    QByteArray bytes = iso_test::read_file(image);
    const qsizetype at = udf_identifier_at(bytes, name);
    ASSERT_GE(at, 0) << "no file identifier names " << name.toStdString();
    const bool wide = other.size() != name.size();
    ASSERT_TRUE(!wide || 2 * other.size() == name.size());
    const int implementation_use = uchar(bytes[at + 36]) | (uchar(bytes[at + 37]) << 8);
    QByteArray cut(wide ? "\x10" : "\x08");
    for (const char c : other) cut += wide ? QByteArray(1, '\0') + c : QByteArray(1, c);
    bytes.replace(at + 38 + implementation_use, cut.size(), cut);

    const int crc_length = uchar(bytes[at + 10]) | (uchar(bytes[at + 11]) << 8);
    quint16 crc = 0;
    for (qsizetype k = 16; k < 16 + crc_length; ++k) {
        crc ^= quint16(uchar(bytes[at + k]) << 8);
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
    }
    bytes[at + 8] = char(crc & 0xFF);
    bytes[at + 9] = char(crc >> 8);
    unsigned sum = 0;
    for (int k = 0; k < 16; ++k)
        if (k != 4) sum += uchar(bytes[at + k]);
    bytes[at + 4] = char(sum & 0xFF);
    iso_test::write_file(image, bytes);
}

const Fixture kFixtures[] = {
    {"genisoimage -R with ordinary files and a subfolder",
     fill_ordinary,
     [](const QString& source, const QString& image) { genisoimage({"-R"}, source, image); },
     {},
     {}},
    {"genisoimage -R with one Latin-1 name: shown under its readable name, and counted",
     [](const QString& source) {
         fill_ordinary(source);
         write_dated_raw(source + "/sub", "caf\xe9.txt", "latin-1\n", kTimeB);
     },
     [](const QString& source, const QString& image) { genisoimage({"-R"}, source, image); },
     [](QStringList snapshot) { return with_line(snapshot, file_line("sub/café.txt", "latin-1\n", kTimeB)); },
     {"/sub/café.txt: name not recorded in UTF-8, read as Latin-1"},
     {"/sub/café.txt: written in UTF-8 as shown, recorded in another code page"}},
    {"genisoimage -J -R -input-charset cp1251: the Joliet tree's names stand for the Rock Ridge ones, and that is told",
     [](const QString& source) {
         fill_ordinary(source);
         write_dated_raw(source + "/sub/deeper", "\xd4\xee\xf2\xee.jpg", "cyrillic\n", kTimeB);  // "Фото.jpg"
         // The folder "Дата" holding in.txt; Qt would not find the folder again by its name.
         const QByteArray folder = QFile::encodeName(source) + "/\xc4\xe0\xf2\xe0";
         ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
         ASSERT_EQ(::symlink(folder.constData(), QFile::encodeName(source + "/../folder").constData()), 0);
         write_dated(source + "/../folder/in.txt", "in\n", kTimeA);
     },
     [](const QString& source, const QString& image) {
         genisoimage({"-J", "-R", "-input-charset", "cp1251"}, source, image);
     },
     [](QStringList snapshot) {
         snapshot.removeIf([](const QString& line) { return line.contains(QChar(0xFFFD)); });
         snapshot = with_line(snapshot, "d Дата");
         snapshot = with_line(snapshot, file_line("Дата/in.txt", "in\n", kTimeA));
         return with_line(snapshot, file_line("sub/deeper/Фото.jpg", "cyrillic\n", kTimeB));
     },
     {"/sub/deeper/Фото.jpg: Rock Ridge name not recorded in UTF-8, shown as another tree of the image records it",
      "/Дата: Rock Ridge name not recorded in UTF-8, shown as another tree of the image records it"},
     {"/sub/deeper/Фото.jpg: written in UTF-8 as shown, recorded in another code page",
      "/Дата: written in UTF-8 as shown, recorded in another code page"}},
    {"genisoimage -udf -R -input-charset cp1251: the UDF tree's name stands for the Rock Ridge one, and that is told",
     [](const QString& source) {
         fill_ordinary(source);
         write_dated_raw(source + "/sub/deeper", "\xd4\xee\xf2\xee.jpg", "cyrillic\n", kTimeB);  // "Фото.jpg"
     },
     [](const QString& source, const QString& image) {
         genisoimage({"-udf", "-R", "-input-charset", "cp1251"}, source, image);
     },
     [](QStringList snapshot) {
         return with_line(snapshot, file_line("sub/deeper/Фото.jpg", "cyrillic\n", kTimeB));
     },
     {"/sub/deeper/Фото.jpg: Rock Ridge name not recorded in UTF-8, shown as another tree of the image records it"},
     {"/sub/deeper/Фото.jpg: written in UTF-8 as shown, recorded in another code page"}},
    {"our writer, UDF, Joliet and Rock Ridge, a 130-character name beyond Latin-1: kept whole",
     [](const QString& source) {
         fill_ordinary(source);
         write_dated(source + "/sub/" + QString(60, 'n') + QChar(0x2019) + QString(65, 'm') + ".txt", "long\n",
                     kTimeA);
     },
     [](const QString& source, const QString& image) {
         our_writer({"--rr", "--udf", "--joliet"}, source, image);
     },
     {},
     {},
     {"m_1.txt (its UDF name)"}},
    {"genisoimage -udf -J -R, a 90-character name and a link: Rock Ridge names and what it says a link is",
     [](const QString& source) {
         fill_ordinary(source);
         write_dated(source + "/sub/" + QString(86, 'x') + ".txt", "ninety\n", kTimeA);
         ASSERT_EQ(::symlink("sub/b.dat", QFile::encodeName(source + "/link").constData()), 0);
     },
     [](const QString& source, const QString& image) { genisoimage({"-udf", "-J", "-R"}, source, image); },
     without_special_files,
     {"/link: left out: symbolic link"}},
    {"genisoimage -udf -J -joliet-long, 90-character names whose UDF names are cut short: the Joliet names are shown",
     [](const QString& source) {
         fill_ordinary(source);
         write_dated(source + "/sub/" + QString(86, 'x') + ".txt", "ninety\n", kTimeA);
         write_dated(source + "/" + QString(90, 'F') + "/in.txt", "in\n", kTimeB);
     },
     [](const QString& source, const QString& image) {
         genisoimage({"-udf", "-J", "-joliet-long"}, source, image);
         rename_udf_identifier(image, QByteArray(86, 'x') + ".txt", QByteArray(39, 'x') + "_1.txt");
         rename_udf_identifier(image, QByteArray(90, 'F'), QByteArray(45, 'F'));
     },
     {},
     {},
     {},
     [](QStringList expected) {
         return expected.replaceInStrings(QString(86, 'x') + ".txt", QString(54, 'x') + "_1.txt")
             .replaceInStrings(QString(90, 'F'), QString(60, 'F') + "_1");
     }},
    {"genisoimage -udf -J -joliet-long, a cut UDF name whose Joliet name a UDF sibling has: the UDF name stays, "
     "and the sibling's Joliet name, which no name of the UDF tree derives from, is named",
     [](const QString& source) {
         write_dated(source + "/" + QString(86, 'x') + ".txt", "cut\n", kTimeA);
         write_dated(source + "/" + QString(86, 'y') + ".txt", "sibling\n", kTimeB);
     },
     [](const QString& source, const QString& image) {
         genisoimage({"-udf", "-J", "-joliet-long"}, source, image);
         rename_udf_identifier(image, QByteArray(86, 'x') + ".txt", QByteArray(45, 'x'));
         rename_udf_identifier(image, QByteArray(86, 'y') + ".txt", QByteArray(86, 'x') + ".txt");
     },
     [](QStringList) {
         return QStringList{file_line(QString(45, 'x'), "cut\n", kTimeA),
                            file_line(QString(86, 'x') + ".txt", "sibling\n", kTimeB)};
     },
     {"/" + QString(86, 'y') + ".txt: not shown: only in the Joliet and ISO 9660 trees"},
     {"/" + QString(86, 'y') + ".txt: not carried over: only in the Joliet and ISO 9660 trees"},
     [](QStringList expected) { return expected.replaceInStrings(QString(86, 'x') + ".txt", QString(54, 'x') + "_1.txt"); }},
    {"genisoimage -udf -J -joliet-long -R, a Rock Ridge name not in UTF-8 and a cut UDF name: the Joliet name is shown",
     [](const QString& source) {
         fill_ordinary(source);
         write_dated(source + "/sub/" + QString(86, 'x') + ".txt", "ninety\n", kTimeA);
     },
     [](const QString& source, const QString& image) {
         genisoimage({"-udf", "-J", "-joliet-long", "-R"}, source, image);
         const QByteArray name = QByteArray(86, 'x') + ".txt";
         rename_udf_identifier(image, name, QByteArray(45, 'x'));
         // The one name left in 8 bits is the NM entry's: a byte of it becomes one UTF-8 has no use for.
         QByteArray bytes = iso_test::read_file(image);
         const qsizetype nm = bytes.indexOf(name);
         ASSERT_GT(nm, 5);
         ASSERT_EQ(bytes.mid(nm - 5, 2), "NM");
         bytes[nm + 40] = '\xff';
         iso_test::write_file(image, bytes);
     },
     {},
     {"/sub/" + QString(86, 'x') + ".txt: Rock Ridge name not recorded in UTF-8, shown as another tree of the image "
      "records it"},
     {"/sub/" + QString(86, 'x') + ".txt: written in UTF-8 as shown, recorded in another code page"}},
    {"genisoimage -udf -J -iso-level 4, 90-character names that UDF and Joliet cut at 64: the ISO 9660 names are shown",
     [](const QString& source) {
         fill_ordinary(source);
         write_dated(source + "/sub/" + QString(86, 'x') + ".txt", "ninety\n", kTimeA);
         write_dated(source + "/" + QString(90, 'F') + "/in.txt", "in\n", kTimeB);
     },
     [](const QString& source, const QString& image) { genisoimage({"-udf", "-J", "-iso-level", "4"}, source, image); },
     {},
     {},
     {},
     [](QStringList expected) {
         return expected.replaceInStrings(QString(86, 'x') + ".txt", QString(54, 'x') + "_1.txt")
             .replaceInStrings(QString(90, 'F'), QString(60, 'F') + "_1");
     }},
    {"our writer, UDF and Joliet, a 130-character name beyond Latin-1: the UDF name, the fuller one, is shown",
     [](const QString& source) {
         fill_ordinary(source);
         write_dated(source + "/sub/" + QString(60, 'n') + QChar(0x2019) + QString(65, 'm') + ".txt", "long\n",
                     kTimeA);
     },
     [](const QString& source, const QString& image) { our_writer({"--udf", "--joliet"}, source, image); },
     [](QStringList snapshot) {
         const QString whole = "sub/" + QString(60, 'n') + QChar(0x2019) + QString(65, 'm') + ".txt";
         snapshot.removeIf([&](const QString& line) { return line.contains(whole); });
         return with_line(snapshot, file_line("sub/" + QString(60, 'n') + QChar(0x2019) + QString(60, 'm') + "_1.txt",
                                              "long\n", kTimeA));
     },
     {},
     {},
     [](QStringList expected) {
         return expected.replaceInStrings(QRegularExpression("n+’m+_1\\.txt"), QString(54, 'n') + "_1.txt");
     }},
    {"genisoimage -R with a Latin-1 name and a UTF-8 name that read alike: the second takes a number",
     [](const QString& source) {
         write_dated(source + "/café.txt", "utf-8\n", kTimeA);
         write_dated_raw(source, "caf\xe9.txt", "latin-1\n", kTimeB);
     },
     [](const QString& source, const QString& image) { genisoimage({"-R"}, source, image); },
     [](QStringList snapshot) { return with_line(snapshot, file_line("café (2).txt", "latin-1\n", kTimeB)); },
     {"/café (2).txt (recorded as \"café.txt\"): shown under a substitute name"},
     {"/café (2).txt: written under the name shown, recorded as \"café.txt\""}},
    {"plain ISO 9660: names without version and final dot",
     [](const QString& source) {
         write_dated(source + "/README.TXT", "read me\n", kTimeA);
         write_dated(source + "/NOEXT", "no extension\n", kTimeB);
         write_dated(source + "/SUB/DATA.BIN", QByteArray(3000, 'd'), kTimeA);
     },
     [](const QString& source, const QString& image) { genisoimage({}, source, image); },
     {},
     {}},
    {"xorriso -J -R with names of 100 characters: Rock Ridge keeps them whole",
     [](const QString& source) {
         for (const char* end : {"_one.txt", "_two.txt"})
             write_dated(source + "/dir/" + QString(92, 'L') + end, end, kTimeA);
     },
     [](const QString& source, const QString& image) {
         iso_test::run_ok("xorriso", {"-as", "mkisofs", "-quiet", "-J", "-R", "-o", image, source});
     },
     {},
     {}},
    {"Rock Ridge with a FIFO and a symbolic link: both named, neither carried",
     [](const QString& source) {
         fill_ordinary(source);
         ASSERT_EQ(::mkfifo(QFile::encodeName(source + "/sub/fifo").constData(), 0600), 0);
         ASSERT_EQ(::symlink("sub/b.dat", QFile::encodeName(source + "/link").constData()), 0);
     },
     [](const QString& source, const QString& image) { genisoimage({"-R"}, source, image); },
     without_special_files,
     {"/link: left out: symbolic link", "/sub/fifo: left out: special file"}},
    {"300 folders deep, written by our writer",
     [](const QString& source) {
         QString folder = source;
         for (int level = 0; level < 300; ++level) folder += "/d";
         write_dated(folder + "/leaf.txt", "deep\n", kTimeA);
     },
     [](const QString& source, const QString& image) { our_writer({"--rr"}, source, image); },
     {},
     {}},
    {"xorriso -J -R with files stored compressed (zisofs): their content comes out, at its size",
     fill_compressible,
     [](const QString& source, const QString& image) { xorriso_zisofs({}, source, image); },
     {},
     {}},
    {"zisofs whose compression entry is cut short: the Joliet names give the content, told by the data",
     fill_compressible,
     [](const QString& source, const QString& image) {
         xorriso_zisofs({}, source, image);
         cut_compression_entry_short(image);
     },
     {},
     {"a compression entry is too short", "shown through its Joliet names"}},
    {"genisoimage -udf -J -R with a record cut short in one ISO 9660 folder: the UDF names hold every entry",
     [](const QString& source) {
         for (const char* folder : {"a", "b", "c"})
             for (int i = 1; i <= 15; ++i)
                 write_dated(QStringLiteral("%1/%2/file%3.bin").arg(source, folder).arg(i),
                             QByteArray(i * 1000, char('a' + i)), kTimeA);
         write_dated(source + "/top.txt", "top\n", kTimeB);
     },
     [](const QString& source, const QString& image) {
         genisoimage({"-udf", "-J", "-R"}, source, image);
         cut_iso_record_short(image, "B");
     },
     {},
     {"/b: The image is damaged: a directory record is too short", "shown through its UDF names"}},
    {"genisoimage -udf -J -R -hide: a file and a folder only UDF and Joliet hold are named, and not carried over",
     [](const QString& source) {
         fill_ordinary(source);
         write_dated(source + "/secret.txt", "secret\n", kTimeA);
         write_dated(source + "/secretdir/s.txt", "s\n", kTimeB);
     },
     [](const QString& source, const QString& image) {
         genisoimage({"-udf", "-J", "-R", "-hide", "secret.txt", "-hide", "secretdir"}, source, image);
     },
     [](QStringList snapshot) {
         snapshot.removeIf([](const QString& line) { return line.section(' ', 1, 1).startsWith("secret"); });
         return snapshot;
     },
     {"/secret.txt: not shown: only in the UDF and Joliet trees",
      "/secretdir: not shown: a folder of 1 entry, only in the UDF and Joliet trees"},
     {"/secret.txt: not carried over: only in the UDF and Joliet trees",
      "/secretdir: not carried over: a folder of 1 entry, only in the UDF and Joliet trees"}},
    {"genisoimage -udf -J -R -hide-joliet: the Rock Ridge tree shows the file, which stays, without a word",
     fill_ordinary,
     [](const QString& source, const QString& image) {
         genisoimage({"-udf", "-J", "-R", "-hide-joliet", "a.txt"}, source, image);
     },
     {},
     {}},
    {"genisoimage -udf -J -hide-joliet: a file only the ISO 9660 tree holds is named, and not carried over",
     fill_ordinary,
     [](const QString& source, const QString& image) {
         genisoimage({"-udf", "-J", "-hide-joliet", "a.txt"}, source, image);
     },
     [](QStringList snapshot) {
         snapshot.removeIf([](const QString& line) { return line.startsWith("f a.txt "); });
         return snapshot;
     },
     {"/A.TXT: not shown: only in the ISO 9660 tree"},
     {"/A.TXT: not carried over: only in the ISO 9660 tree"}},
    {"genisoimage -J -R, names Joliet cannot hold: one entry in both trees, nothing to tell",
     fill_names_not_held,
     [](const QString& source, const QString& image) { genisoimage({"-J", "-R"}, source, image); },
     {},
     {}},
    {"genisoimage -J -R -udf, names Joliet and UDF cannot hold: one entry in every tree, nothing to tell",
     fill_names_not_held,
     [](const QString& source, const QString& image) { genisoimage({"-J", "-R", "-udf"}, source, image); },
     {},
     {}},
    {"genisoimage -J -R, names Joliet cannot hold, a record cut short in another folder: Joliet stands in whole",
     fill_names_not_held,
     [](const QString& source, const QString& image) {
         genisoimage({"-J", "-R"}, source, image);
         cut_iso_record_short(image, "OTHER");
     },
     as_joliet_records_them,
     {"/other: The image is damaged: a directory record is too short", "shown through its Joliet names"}},
    {"genisoimage -J -R -udf, names UDF cannot hold, a record cut short in another folder: UDF stands in whole",
     fill_names_not_held,
     [](const QString& source, const QString& image) {
         genisoimage({"-J", "-R", "-udf"}, source, image);
         cut_iso_record_short(image, "OTHER");
     },
     as_joliet_records_them,
     {"/other: The image is damaged: a directory record is too short", "shown through its UDF names"}},
    {"genisoimage -J -R with a record cut short in a Joliet folder: Rock Ridge shows all, the Joliet damage is told",
     fill_ordinary,
     [](const QString& source, const QString& image) {
         genisoimage({"-J", "-R"}, source, image);
         cut_joliet_record_short(image, "sub");
     },
     {},
     {"The Joliet names of this image cannot all be read (/sub: The image is damaged: a directory record is too "
      "short): what only they hold there cannot be told."}},
    {"genisoimage -J -R -udf -hide y.txt -hide-joliet x.txt, twins of one size and time: two entries",
     fill_twins,
     [](const QString& source, const QString& image) {
         genisoimage({"-J", "-R", "-udf", "-hide", "y.txt", "-hide-joliet", "x.txt"}, source, image);
     },
     [](QStringList snapshot) { return without_file(snapshot, "y.txt"); },
     {"/y.txt: not shown: only in the UDF and Joliet trees"},
     {"/y.txt: not carried over: only in the UDF and Joliet trees"}},
    {"genisoimage -J -udf -hide y.txt -hide-joliet x.txt, twins of one size and time: two entries",
     fill_twins,
     [](const QString& source, const QString& image) {
         genisoimage({"-J", "-udf", "-hide", "y.txt", "-hide-joliet", "x.txt"}, source, image);
     },
     [](QStringList snapshot) { return without_file(snapshot, "x.txt"); },
     {"/X.TXT: not shown: only in the ISO 9660 tree"},
     {"/X.TXT: not carried over: only in the ISO 9660 tree"}},
    {"genisoimage -J -R -udf -hide-joliet x.txt, a damaged SP entry: the ISO 9660 names tell of the file",
     fill_twins,
     [](const QString& source, const QString& image) {
         genisoimage({"-J", "-R", "-udf", "-hide-joliet", "x.txt"}, source, image);
         damage_sp_entry(image);
     },
     [](QStringList snapshot) { return without_file(snapshot, "x.txt"); },
     {"the SP entry that announces its Rock Ridge entries is invalid", "shown through its UDF names",
      "/X.TXT: not shown: only in the ISO 9660 tree"},
     {"/X.TXT: not carried over: only in the ISO 9660 tree"}},
    {"genisoimage -J -R -udf -hide y.txt -hide-joliet x.txt, two names of one file: each is an entry of its own, and "
     "the one only the trees not shown hold is named",
     fill_hard_link,
     [](const QString& source, const QString& image) {
         genisoimage({"-J", "-R", "-udf", "-hide", "y.txt", "-hide-joliet", "x.txt"}, source, image);
     },
     [](QStringList snapshot) { return without_file(snapshot, "y.txt"); },
     {"/y.txt: not shown: only in the UDF and Joliet trees"},
     {"/y.txt: not carried over: only in the UDF and Joliet trees"}},
    {"genisoimage -J, folders that hold only folders, their ISO 9660 names cut alike crosswise, and a Joliet folder "
     "past the end: the ISO 9660 tree stands in whole",
     fill_folders_of_folders,
     [](const QString& source, const QString& image) {
         genisoimage({"-J"}, source, image);
         joliet_folder_past_the_end(image, "other");
     },
     [](QStringList snapshot) {
         snapshot.replaceInStrings("Photos 2019", "PHOTOS_2")
             .replaceInStrings("Photos 2020", "PHOTO000")
             .replaceInStrings("jan", "JAN")
             .replaceInStrings("a.jpg", "A.JPG")
             .replaceInStrings("other", "OTHER")
             .replaceInStrings("o1.txt", "O1.TXT");
         snapshot.sort();
         return snapshot;
     },
     {"/other: The image is damaged: a folder lies beyond the end of the file", "shown through its ISO 9660 names"}},
    {"xorriso -b with a hidden boot catalog: the boot record is named at open and in the save's result",
     [](const QString& source) {
         fill_ordinary(source);
         write_dated(source + "/boot/boot.img", QByteArray(2048, 'B'), kTimeA);
     },
     [](const QString& source, const QString& image) {
         iso_test::run_ok("xorriso", {"-as", "mkisofs", "-quiet", "-J", "-R", "-b", "boot/boot.img", "-no-emul-boot",
                                      "--boot-catalog-hide", "-o", image, source});
     },
     {},
     {"This image boots (it holds an El Torito boot record): a save does not keep the boot record"},
     {"The opened image's El Torito boot record was not carried over: the saved image does not boot."}},
    {"zisofs whose primary root record names no folder: the path table leads to it, and the damage is named",
     fill_compressible,
     [](const QString& source, const QString& image) {
         xorriso_zisofs({}, source, image);
         damage_primary_root(image, "not a folder", true);
     },
     {},
     {"The ISO 9660 root record of this image is damaged (the root folder record does not name a folder): its root "
      "folder was found through the path table, and the ISO 9660 and Rock Ridge names are read from there."}},
    {"zisofs whose primary root record names no folder, without path tables: the data's header tells, and says so",
     fill_compressible,
     [](const QString& source, const QString& image) {
         xorriso_zisofs({}, source, image);
         damage_primary_root(image, "not a folder", false);
     },
     {},
     {"the path table leads to no root folder either: its ISO 9660 names cannot be read, nor whether it holds Rock "
      "Ridge names",
      "/text.txt: read as stored compressed, as its data's own header tells: no record can tell whether it is stored "
      "compressed (the ISO 9660 root folder cannot be found)"},
     {"The opened image's ISO 9660 root could not be found (the root folder record does not name a folder), so "
      "whether it held Rock Ridge names is unknown: the saved image has none."}},
    {"genisoimage -R whose root has no records: the path table leads to it",
     fill_ordinary,
     [](const QString& source, const QString& image) {
         genisoimage({"-R"}, source, image);
         damage_primary_root(image, "no records", true);
     },
     {},
     {"(the root folder has no records): its root folder was found through the path table"}},
    {"genisoimage -udf -J -R whose primary root record is cleared, without path tables: UDF stands in",
     fill_ordinary,
     [](const QString& source, const QString& image) {
         genisoimage({"-udf", "-J", "-R"}, source, image);
         damage_primary_root(image, "cleared", false);
     },
     {},
     {"The ISO 9660 root record of this image is damaged (the root folder record is invalid), and the path table "
      "leads to no root folder either"},
     {"so whether it held Rock Ridge names is unknown: the saved image has none."}},
    {"genisoimage -udf -J -R with an ISO 9660 size past the end: read at the size of the Joliet record",
     fill_ordinary,
     [](const QString& source, const QString& image) {
         genisoimage({"-udf", "-J", "-R"}, source, image);
         iso_size_past_the_end(image, "B.DAT;1");
     },
     {},
     {"/sub/b.dat: its ISO 9660 size (2146435072 bytes) runs past the end of the image: read at the size its Joliet "
      "record gives (5000 bytes)"}},
    {"genisoimage -udf -J -R whose ISO 9660 and Joliet sizes are cut 4 KiB short (as -allow-limited-size cuts "
     "4 GiB): read at the UDF size, which the image holds whole, and said so",
     fill_ordinary,
     [](const QString& source, const QString& image) {
         genisoimage({"-udf", "-J", "-R"}, source, image);
         cut_iso_and_joliet_sizes(image, 5000 - 4096);
     },
     {},
     {"/sub/b.dat: its ISO 9660 size (904 bytes) differs from the size its UDF record gives (5000 bytes): read at "
      "that size, all of which the image holds"}},
    {"genisoimage -udf -J -R with an ISO 9660 extent past the end, beside empty folders: read where Joliet has it",
     [](const QString& source) {
         fill_ordinary(source);
         QDir().mkpath(source + "/other");
         QDir().mkpath(source + "/more");
     },
     [](const QString& source, const QString& image) {
         genisoimage({"-udf", "-J", "-R"}, source, image);
         iso_extent_past_the_end(image, "B.DAT;1");
     },
     {},
     {"/sub/b.dat: its ISO 9660 record places its data past the end of the image: read where its Joliet record "
      "places it"}},
    {"genisoimage -udf -J -R, a folder's record without its folder flag: read as the folder it is, and said so",
     fill_ordinary,
     [](const QString& source, const QString& image) {
         genisoimage({"-udf", "-J", "-R"}, source, image);
         clear_folder_flag(image, "SUB");
     },
     {},
     {"/sub: its record does not name a folder, though its Rock Ridge entries do and its data begins as a folder's "
      "records: read as a folder"}},
    {"genisoimage -udf -J -R, a damaged SP entry and a stored zisofs2 stream: read as it is stored, and said so",
     fill_with_a_stored_zisofs2_stream,
     [](const QString& source, const QString& image) {
         genisoimage({"-udf", "-J", "-R"}, source, image);
         damage_sp_entry(image);
     },
     {},
     {"the SP entry that announces its Rock Ridge entries is invalid",
      "/kept.zf: read as it is stored, though its data begins as zisofs version 2 data, which this program does "
      "not decode"}},
    {"genisoimage -udf -J -R whose UDF anchors are gone: the damage is named, and the save says it writes no UDF",
     fill_ordinary,
     [](const QString& source, const QString& image) {
         genisoimage({"-udf", "-J", "-R"}, source, image);
         drop_udf_anchors(image);
     },
     {},
     {"The UDF tree of this image cannot be read (The UDF file system of the image is damaged: no anchor volume "
      "descriptor pointer was found)"},
     {"The opened image's UDF tree could not be read (The UDF file system of the image is damaged: no anchor volume "
      "descriptor pointer was found): the saved image has no UDF tree."}},
    {"a boot record of another system than El Torito: the image is not taken for bootable, and nothing is said",
     [](const QString& source) {
         fill_ordinary(source);
         write_dated(source + "/boot/boot.img", QByteArray(2048, 'B'), kTimeA);
     },
     [](const QString& source, const QString& image) {
         iso_test::run_ok("xorriso", {"-as", "mkisofs", "-quiet", "-J", "-R", "-b", "boot/boot.img", "-no-emul-boot",
                                      "--boot-catalog-hide", "-o", image, source});
         rename_boot_system(image);
     },
     {},
     {}},
    {"a UDF file identifier with a broken checksum: the Rock Ridge names, shown first, need no other tree; the "
     "damage is told",
     fill_ordinary,
     [](const QString& source, const QString& image) {
         our_writer({"--rr", "--udf"}, source, image);
         break_udf_identifier(image, "b.dat");
     },
     {},
     {"The UDF names of this image cannot all be read (/sub: The UDF file system of the image is damaged: a folder "
      "holds something that is not a file identifier): what only they hold there cannot be told."}},
};

class BenchImages : public bench_runs::ImagesTest<Fixture> {};

TEST_P(BenchImages, ListExtractAndResaveKeepEveryEntry)
{
    const Fixture& fixture = GetParam();
    const MadeImage made = made_image(work.path(), fixture.fill, fixture.make);
    const QString& image = made.image;
    const QStringList expected = fixture.expected ? fixture.expected(made.snapshot) : made.snapshot;

    const auto expect_warned = [&](const char* step, const ProcessResult& result, const QStringList& also = {}) {
        const QString warnings = warnings_of(result).join('\n');
        const QStringList words = fixture.warning_words + also;
        for (const QString& word : words)
            EXPECT_TRUE(warnings.contains(word)) << step << ": no warning names " << word.toStdString() << "\n"
                                                 << result.err.toStdString();
        if (words.isEmpty()) {
            EXPECT_EQ(warnings, QString()) << step;
        }
    };

    const ProcessResult listed = bench({"list", image});
    ASSERT_EQ(listed.exit_code, 0) << listed.err.toStdString();
    EXPECT_EQ(sorted_listing(lines_of(listed.out)), listing_of_snapshot(expected));
    expect_warned("list", listed);

    const ProcessResult extracted = bench({"extract", image, work.filePath("extracted")});
    ASSERT_EQ(extracted.exit_code, 0) << extracted.err.toStdString();
    EXPECT_EQ(dated_snapshot(work.filePath("extracted")), expected);
    expect_warned("extract", extracted);

    const QString resaved = work.filePath("resaved.iso");
    const ProcessResult saved = bench({"resave", image, resaved});
    ASSERT_EQ(saved.exit_code, 0) << saved.err.toStdString();
    expect_warned("resave", saved, fixture.resave_warning_words);
    QDir().mkpath(work.filePath("read-back"));
    iso_test::run_ok("bsdtar", {"-xf", resaved, "-C", work.filePath("read-back")});
    EXPECT_EQ(dated_snapshot(work.filePath("read-back")), fixture.read_back ? fixture.read_back(expected) : expected);

    // The saved image shows the names the first one showed, and a second
    // save writes them again.
    const QString second = work.filePath("second.iso");
    ASSERT_EQ(bench({"resave", resaved, second}).exit_code, 0);
    for (const QString& saved_image : {resaved, second}) {
        const ProcessResult relisted = bench({"list", saved_image});
        ASSERT_EQ(relisted.exit_code, 0) << relisted.err.toStdString();
        EXPECT_EQ(sorted_listing(lines_of(relisted.out)), listing_of_snapshot(expected)) << saved_image.toStdString();
    }
}

// The notes on what a save and an extraction leave out name it as it is: a
// name only the trees not shown give one file's data (a hard link each tree
// hides from the other), and other data a tree not shown records under a
// name the tree shown holds (a Joliet record pointed at another file's data,
// of another size). The list, the resave's result and the extraction's
// skipped items say the same, and the shown tree's files are all extracted.
TEST(BenchNotes, WhatIsLeftOutIsNamedAsItIs)
{
    struct Row {
        const char* title;
        std::function<void(const QString& source)> fill;
        std::function<void(const QString& source, const QString& image)> make;
        QString path;
        QString what;
        std::function<QStringList(QStringList)> expected;
    };
    const Row rows[] = {
        {"a name of one file's data that only the trees not shown give", fill_hard_link,
         [](const QString& source, const QString& image) {
             genisoimage({"-J", "-R", "-udf", "-hide", "y.txt", "-hide-joliet", "x.txt"}, source, image);
         },
         "/y.txt", "only in the UDF and Joliet trees", [](QStringList snapshot) { return without_file(snapshot, "y.txt"); }},
        {"other data that the Joliet tree records under a name the tree shown holds",
         [](const QString& source) {
             write_dated(source + "/a.txt", "aaaa\n", kTimeA);
             write_dated(source + "/b.txt", "bbbbbbbb\n", kTimeA);
             write_dated(source + "/c.txt", "cccccccccccccccccc\n", kTimeB);
         },
         [](const QString& source, const QString& image) {
             genisoimage({"-J", "-R"}, source, image);
             image_patches::patch_image(image, [](QByteArray& bytes) {
                 const qsizetype b = image_patches::joliet_record(bytes, "b.txt", false);
                 const qsizetype c = image_patches::joliet_record(bytes, "c.txt", false);
                 ASSERT_TRUE(b >= 0 && c >= 0);
                 put_both32(bytes, b + 2, image_patches::le32_at(bytes, c + 2));
                 put_both32(bytes, b + 10, image_patches::le32_at(bytes, c + 10));
             });
         },
         "/b.txt", "other data of 19 bytes that the Joliet tree records under this name",
         [](QStringList snapshot) { return snapshot; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        QTemporaryDir work;
        const QString source = work.filePath("source");
        QDir().mkpath(source);
        row.fill(source);
        const QString image = work.filePath("image.iso");
        row.make(source, image);

        const ProcessResult listed = bench({"list", image});
        ASSERT_EQ(listed.exit_code, 0) << listed.err.toStdString();
        EXPECT_EQ(warnings_of(listed), QStringList{"warning: " + row.path + ": not shown: " + row.what});

        const ProcessResult extracted = bench({"extract", image, work.filePath("extracted")});
        ASSERT_EQ(extracted.exit_code, 0) << extracted.err.toStdString();
        EXPECT_TRUE(extracted.err.contains(("Skipped items: " + row.path + " (" + row.what + ")\n").toUtf8()))
            << extracted.err.toStdString();
        EXPECT_EQ(dated_snapshot(work.filePath("extracted")), row.expected(dated_snapshot(source)));

        const ProcessResult saved = bench({"resave", image, work.filePath("resaved.iso")});
        ASSERT_EQ(saved.exit_code, 0) << saved.err.toStdString();
        EXPECT_TRUE(warnings_of(saved).contains("warning: " + row.path + ": not carried over: " + row.what))
            << saved.err.toStdString();
    }
}

// A folder that no tree of the image can read: the listing names it, the
// extraction fails over it (not a success), and the resave names it among
// the entries it could not carry.
TEST(BenchDamagedImages, AFolderNoTreeCanReadIsNamedEverywhere)
{
    QTemporaryDir work;
    const QString source = work.filePath("source");
    fill_ordinary(source);
    const QString image = work.filePath("image.iso");
    genisoimage({"-R"}, source, image);

    // The folder's record (ISO 9660 name "SUB") points far beyond the end of the file.
    QByteArray bytes = iso_test::read_file(image);
    const qsizetype name_at = bytes.indexOf(QByteArray("\x03SUB", 4));
    ASSERT_GT(name_at, 32);
    const qsizetype record = name_at - 32;
    ASSERT_EQ(bytes[record + 25] & 0x02, 0x02) << "not a folder record";
    put_both32(bytes, record + 2, 0x007F0000);
    iso_test::write_file(image, bytes);

    const ProcessResult listed = bench({"list", image});
    ASSERT_EQ(listed.exit_code, 0) << listed.err.toStdString();
    EXPECT_EQ(lines_of(listed.out), (QStringList{"f 6 /a.txt", "d /sub", "files 1 dirs 1"}));
    EXPECT_TRUE(warnings_of(listed).join('\n').contains("/sub: the folder's entries could not be read"))
        << listed.err.toStdString();

    const ProcessResult extracted = bench({"extract", image, work.filePath("extracted")});
    EXPECT_EQ(extracted.exit_code, 1);
    EXPECT_TRUE(extracted.err.contains("Failed items: /sub")) << extracted.err.toStdString();

    const ProcessResult saved = bench({"resave", image, work.filePath("resaved.iso")});
    ASSERT_EQ(saved.exit_code, 0) << saved.err.toStdString();
    EXPECT_TRUE(warnings_of(saved).join('\n').contains(
        "/sub: its entries not carried over: they could not be read from the opened image"))
        << saved.err.toStdString();
}

// An image whose only tree cannot be read from its root folder is no image
// to show: list and resave fail at open with the damage (never an empty
// image listed, or saved), whether the root record leads nowhere (no
// records, and no path table leading to the root folder) or the root
// folder's own records cannot be read.
TEST(BenchDamagedImages, AnImageWithNoReadableTreeFailsAtOpen)
{
    struct Row {
        const char* title;
        std::function<void(const QString& image)> damage;
        QByteArray error;
    };
    const Row rows[] = {
        {"a root without records",
         [](const QString& image) { damage_primary_root(image, "no records", false); },
         "The image is damaged: the root folder has no records"},
        {"a record cut short in the root folder", cut_root_record_short,
         "No tree of the image can be read: The image is damaged: a directory record is too short"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        QTemporaryDir work;
        const QString source = work.filePath("source");
        fill_ordinary(source);
        const QString image = work.filePath("image.iso");
        genisoimage({"-R"}, source, image);
        row.damage(image);

        const ProcessResult listed = bench({"list", image});
        EXPECT_EQ(listed.exit_code, 1);
        EXPECT_TRUE(listed.err.contains("error: Failed to open ISO file: ") && listed.err.contains(row.error))
            << listed.err.toStdString();
        const ProcessResult saved = bench({"resave", image, work.filePath("resaved.iso")});
        EXPECT_EQ(saved.exit_code, 1);
        EXPECT_TRUE(saved.err.contains(row.error)) << saved.err.toStdString();
        EXPECT_FALSE(QFile::exists(work.filePath("resaved.iso")));
    }
}

// `info` of an image whose primary root record names no folder tells the
// trees the image has: all of them where the path table leads to the root
// folder, and where it does not, the trees it can read, with a warning that
// whether it holds Rock Ridge names cannot be told.
TEST(BenchDamagedImages, InfoTellsTheTreesOfAnImageWhoseRootRecordIsDamaged)
{
    QTemporaryDir work;
    const QString source = work.filePath("source");
    fill_ordinary(source);
    const QString image = work.filePath("image.iso");
    for (const bool path_table : {true, false}) {
        SCOPED_TRACE(path_table ? "found through the path table" : "no path table");
        genisoimage({"-udf", "-J", "-R"}, source, image);
        damage_primary_root(image, "not a folder", path_table);
        const ProcessResult info = bench({"info", image});
        ASSERT_EQ(info.exit_code, 0) << info.err.toStdString();
        EXPECT_TRUE(lines_of(info.out).contains(path_table ? "trees=iso9660,joliet,rr,udf" : "trees=iso9660,joliet,udf"))
            << info.out.toStdString();
        const QString warnings = warnings_of(info).join('\n');
        EXPECT_TRUE(warnings.contains(path_table ? "its root folder was found through the path table"
                                                 : "nor whether it holds Rock Ridge names"))
            << info.err.toStdString();
    }
}

// A file compressed in a form the library does not read (zisofs2): its
// extraction fails by name and the others come out; the resave refuses it
// rather than carry its compressed bytes as its content.
TEST(BenchCompressedImages, AFormNotReadIsRefusedByName)
{
    QTemporaryDir work;
    const QString source = work.filePath("source");
    fill_compressible(source);
    const QString image = work.filePath("image.iso");
    xorriso_zisofs({"-zisofs", "version_2=on"}, source, image);
    const QByteArray refusal = "it is stored compressed in a form this program cannot read";

    // Listed at its size, and named as a file that cannot be read.
    const ProcessResult listed = bench({"list", image});
    EXPECT_TRUE(listed.out.contains("f 200000 /text.txt\n")) << listed.out.toStdString();
    EXPECT_TRUE(warnings_of(listed).join('\n').contains("/text.txt: cannot be read: " + refusal))
        << listed.err.toStdString();

    const ProcessResult extracted = bench({"extract", image, work.filePath("extracted")});
    EXPECT_EQ(extracted.exit_code, 1);
    EXPECT_TRUE(extracted.err.contains("Cannot read /text.txt: " + refusal)) << extracted.err.toStdString();
    EXPECT_FALSE(QFile::exists(work.filePath("extracted/text.txt")));
    EXPECT_EQ(iso_test::read_file(work.filePath("extracted/sub/small.txt")), "hello\n");

    const ProcessResult saved = bench({"resave", image, work.filePath("resaved.iso")});
    EXPECT_EQ(saved.exit_code, 1);
    EXPECT_TRUE(saved.err.contains("error: Failed to create ISO image: The opened image " + image.toUtf8() +
                                   ": Cannot read /") &&
                saved.err.contains(refusal) && !saved.err.contains("Possible solutions"))
        << saved.err.toStdString();
    EXPECT_FALSE(QFile::exists(work.filePath("resaved.iso")));
}

// A folder whose extent holds no records is damaged, not empty: the intact
// Joliet tree, which holds everything the Rock Ridge tree could read, is shown.
TEST(BenchDamagedImages, AFolderWithoutRecordsIsReadThroughAnIntactTree)
{
    QTemporaryDir work;
    const QString source = work.filePath("source");
    fill_ordinary(source);
    const QString image = work.filePath("image.iso");
    our_writer({"--rr", "--joliet"}, source, image);
    iso_test::blank_iso_folder(image, "SUB");

    const ProcessResult listed = bench({"list", image});
    ASSERT_EQ(listed.exit_code, 0) << listed.err.toStdString();
    EXPECT_EQ(sorted_listing(lines_of(listed.out)), listing_of_snapshot(dated_snapshot(source)));
    EXPECT_TRUE(warnings_of(listed).join('\n').contains("shown through its Joliet names")) << listed.err.toStdString();
}

// Where the only intact tree holds less than the damaged one could read
// (xorriso leaves folders deeper than 79 levels out of Joliet), the damaged
// tree stays shown and the warning says why, rather than a save dropping the
// deep entries without a word.
TEST(BenchDamagedImages, NoFallbackToATreeThatHoldsLess)
{
    QTemporaryDir work;
    const QString source = work.filePath("source");
    fill_ordinary(source);
    QString deep = source;
    for (int level = 0; level < 90; ++level) deep += "/d";
    write_dated(deep + "/leaf.txt", "deep\n", kTimeA);
    const QString image = work.filePath("image.iso");
    iso_test::run_ok("xorriso", {"-as", "mkisofs", "-quiet", "-J", "-R", "-o", image, source});
    iso_test::blank_iso_folder(image, "SUB");

    const ProcessResult listed = bench({"list", image});
    ASSERT_EQ(listed.exit_code, 0) << listed.err.toStdString();
    EXPECT_TRUE(lines_of(listed.out).contains("f 5 " + deep.mid(source.size()) + "/leaf.txt")) << listed.out.toStdString();
    const QString warnings = warnings_of(listed).join('\n');
    EXPECT_TRUE(warnings.contains("the Joliet names lack")) << warnings.toStdString();
    EXPECT_TRUE(warnings.contains("/sub: the folder's entries could not be read")) << warnings.toStdString();
}

// A UDF volume without ISO 9660 names (mkudffs): only the UDF tree is
// reported, the ISO 9660 tree is refused alike by list and extract, and the
// label is read from the logical volume and kept by a resave.
TEST(BenchUdfOnly, OnlyTheUdfTreeAndItsLabel)
{
    QTemporaryDir work;
    const QString image = work.filePath("volume.udf");
    iso_test::run_ok("truncate", {"-s", "4M", image});
    iso_test::run_ok("mkudffs", {"--media-type=hd", "--blocksize=2048", "--label=Family Photos", image});

    const ProcessResult info = bench({"info", image});
    ASSERT_EQ(info.exit_code, 0) << info.err.toStdString();
    const QStringList lines = lines_of(info.out);
    EXPECT_TRUE(lines.contains("volume_identifier=Family Photos")) << info.out.toStdString();
    EXPECT_TRUE(lines.contains("has_iso9660=false")) << info.out.toStdString();
    EXPECT_TRUE(lines.contains("trees=udf")) << info.out.toStdString();

    EXPECT_EQ(bench({"list", image}).exit_code, 0);
    for (const QStringList& command : {QStringList{"list", image, "--tree", "iso"},
                                       QStringList{"extract", image, work.filePath("out"), "--tree", "iso"}}) {
        const ProcessResult refused = bench(command);
        EXPECT_EQ(refused.exit_code, 1) << command.join(' ').toStdString();
        EXPECT_TRUE(refused.err.contains("no ISO 9660 tree")) << refused.err.toStdString();
    }

    const QString resaved = work.filePath("resaved.iso");
    const ProcessResult saved = bench({"resave", image, resaved});
    ASSERT_EQ(saved.exit_code, 0) << saved.err.toStdString();
    EXPECT_TRUE(lines_of(bench({"info", resaved}).out).contains("volume_identifier=Family Photos"));
    EXPECT_TRUE(lines_of(iso_test::run_ok("udfinfo", {resaved})).contains("label=Family Photos"));
}

INSTANTIATE_TEST_SUITE_P(Images, BenchImages, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<Fixture>& param) {
                             return "Fixture" + std::to_string(param.index);
                         });

}  // namespace
