// Listing, extraction, the conflict check and building, driven through a
// fake library object that serves names no real tool would write.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include "FakeImageLibrary.h"
#include "IsoTestSupport.h"
#include "iso/ISOHandler.h"

namespace {

using iso_test::capture_log;
using iso_test::read_file;
using iso_test::tree_snapshot;

// Fixture for reading tests. Each test picks the tree the fake serves, adds nodes to it where it
// needs more than the sample, then checks the handler's results, its log and the files under temp.
class FakeImage : public ::testing::Test {
protected:
    static void SetUpTestSuite() { iso_test::bind_library(); }

    // The fake has to be in place and filled before open_iso runs, since that call makes the first
    // listing. Nodes a test adds afterwards are met by extraction and conflict checks straight
    // away, but a listing shows them only after another open_iso.
    void open(isolib::Tree tree)
    {
        handler = std::make_unique<ISOHandler>();
        auto library = std::make_unique<FakeImageLibrary>(tree);
        // Taken before the move, which leaves library empty.
        fake = library.get();
        handler->iso = std::move(library);
        build_sample(*fake->root);
        capture_log([&] { handler->open_iso("fake.iso"); });
    }

    // /A/X.TXT, /B (empty), /top.txt
    static void build_sample(FakeNode& root)
    {
        root.add_dir("A")->add_file("X.TXT", "x data");
        root.add_dir("B");
        root.add_file("top.txt", "top");
    }

    // Without an argument this is the temporary folder itself. The path is only put together,
    // nothing is created, so a test can also use it to check that something does not exist.
    QString target(const QString& rel = {}) const { return rel.isEmpty() ? temp.path() : temp.filePath(rel); }

    QTemporaryDir temp;
    std::unique_ptr<ISOHandler> handler;
    // Borrowed: the handler owns the object through iso. Replacing handler->iso or the handler
    // leaves this pointer dangling until it is set again.
    FakeImageLibrary* fake = nullptr;
};

TEST_F(FakeImage, ListingNamesPathsAndCounts)
{
    open(isolib::Tree::joliet);
    FakeImageLibrary* library = fake;
    // children[0] is A, because build_sample adds it first. Sub then follows X.TXT as A's second
    // child, which is why it is looked for at index 1 below.
    const auto inner = library->root->children[0]->add_dir("Sub");
    inner->add_file("deep.bin", "12345");

    // Sub and deep.bin came after open() had listed the tree, so a second open is needed to bring
    // them into the result.
    const OpenIsoResult result = handler->open_iso("again.iso");
    ASSERT_EQ(result.entries.size(), 3);
    EXPECT_EQ(result.entries[0].name, "A");
    EXPECT_EQ(result.entries[0].path, "/A");
    EXPECT_TRUE(result.entries[0].is_dir);
    ASSERT_EQ(result.entries[0].children.size(), 2);
    EXPECT_EQ(result.entries[0].children[1].path, "/A/Sub");
    EXPECT_EQ(result.entries[0].children[1].children[0].path, "/A/Sub/deep.bin");
    EXPECT_EQ(result.entries[0].children[1].children[0].size, 5u);
    EXPECT_TRUE(result.entries[1].children.isEmpty());
    // The counts cover the whole tree, not just the root's entries: X.TXT, deep.bin and top.txt
    // are the files, A, Sub and B the folders. The root itself is not counted.
    EXPECT_EQ(result.file_count, 3);
    EXPECT_EQ(result.dir_count, 3);
}

TEST_F(FakeImage, ListingSkipsUnsafeNamesAndIsolatesUnreadableFolders)
{
    open(isolib::Tree::iso);
    auto& root = *fake->root;
    // The last name is built with an explicit length. From the bare literal the string would end
    // at the NUL and become "n", an ordinary name that is not skipped, and the count of 6 below
    // would be 5.
    for (const std::string& name : std::vector<std::string>{"..", ".", "", "a/b", "a\\b", std::string("n\0ul", 4)})
        root.add_file(name, "x");
    root.add_dir("BAD")->unreadable = true;
    root.add_dir("GOOD")->add_file("F", "x");

    OpenIsoResult result;
    const QString log = capture_log([&] { result = handler->open_iso("hostile.iso"); });
    QStringList names;
    for (const ListingRecord& r : result.entries) names << r.name;
    EXPECT_EQ(names, (QStringList{"A", "B", "top.txt", "BAD", "GOOD"}));
    // An unreadable folder keeps its own entry and merely has no children. GOOD comes after it and
    // is still read, so one broken folder does not end the listing.
    EXPECT_TRUE(result.entries[3].children.isEmpty());
    EXPECT_EQ(result.entries[4].children.size(), 1);
    EXPECT_EQ(log.count("Error reading directory /BAD: "), 1) << log.toStdString();
    EXPECT_EQ(log.count("Skipped entry"), 6) << log.toStdString();
    // ISO 9660 names alone: a save could not keep the lower-case name.
    EXPECT_EQ(result.notes, (QList<ImageNote>{
                                {ImageNote::Kind::unreadable, "/BAD", "The image is damaged: a broken folder"},
                                {ImageNote::Kind::renamed_by_save, "/top.txt", "TOP.TXT (its ISO 9660 name)"}}));
}

// Links and special files stay out of the document, substitute names stay in
// it; each is noted, in listing order, and so is a folder that cannot be read
// (and nothing inside it).
TEST_F(FakeImage, WhatTheListingLeavesOutOrRenamesIsNoted)
{
    open(isolib::Tree::rr);
    auto& root = *fake->root;
    root.add_file("link", "")->symlink = true;
    auto folder = root.add_dir("dev");
    folder->add_file("fifo", "")->special = true;
    folder->add_file("a_b", "x")->renamed = true;
    // The link inside is there to show that nothing below an unreadable folder is noted: only
    // /broken itself appears in the expected notes.
    auto broken = root.add_dir("broken");
    broken->add_file("link", "")->symlink = true;
    broken->unreadable = true;

    const OpenIsoResult result = handler->open_iso("notes.iso");
    QStringList paths;
    // A std::function rather than auto, because the lambda calls itself. It puts a folder's path
    // before those of its children, so the expected list is in pre-order.
    const std::function<void(const QList<ListingRecord>&)> collect = [&](const QList<ListingRecord>& entries) {
        for (const ListingRecord& entry : entries) {
            paths << entry.path;
            collect(entry.children);
        }
    };
    collect(result.entries);
    EXPECT_EQ(paths, (QStringList{"/A", "/A/X.TXT", "/B", "/top.txt", "/dev", "/dev/a_b", "/broken"}));
    // X.TXT, top.txt and a_b. The link and the fifo are left out of the count as well as out of
    // the entries.
    EXPECT_EQ(result.file_count, 3);
    using Kind = ImageNote::Kind;
    EXPECT_EQ(result.notes, (QList<ImageNote>{{Kind::symbolic_link, "/link", {}},
                                              {Kind::special_file, "/dev/fifo", {}},
                                              {Kind::renamed, "/dev/a_b", "a_b"},
                                              {Kind::unreadable, "/broken", "The image is damaged: a broken folder"}}));
    EXPECT_EQ(handler->listing_notes(), result.notes);
}

TEST_F(FakeImage, FolderHoldingItselfEndsListingAndExtraction)
{
    open(isolib::Tree::rr);
    auto loop = fake->root->add_dir("loop");
    // The folder is its own child, so its paths run /loop/loop/loop without end and only a depth
    // limit can stop the walk.
    loop->children.push_back(loop);

    OpenIsoResult result;
    const QString log = capture_log([&] { result = handler->open_iso("loop.iso"); });
    // The listing survives the loop and logs it, while the extraction below throws. The log is cut
    // to 2000 characters to keep a failure message readable with paths this deep.
    EXPECT_TRUE(log.contains("folders nest deeper than 512 levels")) << log.left(2000).toStdString();

    capture_log([&] { EXPECT_ANY_THROW(handler->extract_files("/loop", target("out"))); });
}

TEST_F(FakeImage, ExtractWholeImageAndSingleFiles)
{
    open(isolib::Tree::joliet);
    for (const QString root : {"/", "///", ""}) {
        // A fresh folder for each spelling of the root, so that files from one pass cannot hide
        // what the next one fails to write.
        QTemporaryDir out;
        handler->extract_files(root, out.path());
        // A snapshot line holds the kind and the path, and for a file also the size and the MD5 of
        // its contents. "d B" shows that an empty folder is extracted too.
        EXPECT_EQ(tree_snapshot(out.path()),
                  (QStringList{"d A", "d B", "f A/X.TXT 6 " + QString(QCryptographicHash::hash("x data", QCryptographicHash::Md5).toHex()),
                               "f top.txt 3 " + QString(QCryptographicHash::hash("top", QCryptographicHash::Md5).toHex())}))
            << root.toStdString();
    }

    // Backslashes in the source, "." and ".." in the target.
    handler->extract_files("\\A\\X.TXT", target("sub/../copy.txt"));
    EXPECT_EQ(read_file(target("copy.txt")), "x data");
    // The target is cleaned to copy.txt before parent folders are made. Otherwise "sub" would have
    // been created on the way.
    EXPECT_FALSE(QFileInfo::exists(target("sub")));

    // A list goes to one target, in order; an empty list does nothing.
    handler->extract_files(QStringList{"/top.txt", "/A/X.TXT"}, target("one"));
    // Both sources are written to the same file, so the contents of the last one remain: "x data",
    // not "top".
    EXPECT_EQ(read_file(target("one")), "x data");
    handler->extract_files(QStringList{}, target("none"));
    EXPECT_FALSE(QFileInfo::exists(target("none")));
}

TEST_F(FakeImage, FormatsChangedAfterOpeningKeepTheImagesTree)
{
    // The volume properties turn Joliet off and UDF on for the next save; the
    // opened image is still read in its Joliet tree (the fake refuses others).
    open(isolib::Tree::joliet);
    handler->set_iso_formats({ISOType::ISO9660, ISOType::UDF});
    EXPECT_EQ(handler->_get_directory_contents("/A").size(), 1);
    handler->extract_files("/", target("out"));
    EXPECT_EQ(read_file(target("out/A/X.TXT")), "x data");
    // The folder out/A exists as well but is no conflict, since folders merge. Only the file
    // inside it is reported.
    EXPECT_EQ(handler->check_conflicts({"/A"}, target("out")).conflicts, QStringList{target("out/A/X.TXT")});
}

TEST_F(FakeImage, ExtractOverExistingEntries)
{
    open(isolib::Tree::joliet);
    // Longer than the new content on purpose: a write that did not replace the whole file would
    // leave the old tail behind "top".
    iso_test::write_file(target("f.txt"), "old content that is longer");
    handler->extract_files("/top.txt", target("f.txt"));
    EXPECT_EQ(read_file(target("f.txt")), "top");

    // A file onto a folder fails and leaves the folder as it was.
    QDir(target()).mkpath("folder/inside");
    QString log = capture_log([&] { EXPECT_ANY_THROW(handler->extract_files("/top.txt", target("folder"))); });
    EXPECT_TRUE(QFileInfo(target("folder/inside")).isDir());
    // The two counts do not overlap, because "Extract file failed: " does not contain the text
    // "Extract failed: ".
    EXPECT_EQ(log.count("Extract file failed: "), 1);
    EXPECT_EQ(log.count("Extract failed: "), 2);

    // A folder onto a file fails before anything is read.
    const int reads = fake->reads;
    log = capture_log([&] { EXPECT_ANY_THROW(handler->extract_files("/A", target("f.txt"))); });
    // An unchanged read counter shows that the target was checked before the fake was asked for
    // data.
    EXPECT_EQ(fake->reads, reads);
    EXPECT_EQ(read_file(target("f.txt")), "top");

    // A path the image does not hold, and a library that answers "none".
    log = capture_log([&] { EXPECT_ANY_THROW(handler->extract_files("/missing", target("m"))); });
    EXPECT_EQ(log.count("Extract failed: Could not find path /missing"), 2) << log.toStdString();
    fake->null_records = true;
    try {
        // The path exists in the sample, so the failure comes from null_records alone. The message
        // shows it after clean-up: backslashes turned into slashes and the doubled one collapsed.
        capture_log([&] { handler->extract_files("\\A\\\\X.TXT", target("m")); });
        // FAIL returns from the test instead of throwing, so the catch below cannot swallow it.
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Source path not found: /A/X.TXT");
    }
}

TEST_F(FakeImage, HostileNamesNeverLeaveTheTarget)
{
    open(isolib::Tree::rr);
    auto& root = *fake->root;
    root.add_file("..", "escape");
    root.add_file(".", "dot");
    root.add_file("", "empty");
    root.add_file("../../evil", "escape");
    root.add_file("a\\..\\b", "backslash");
    // Length 5 keeps the NUL and the "x" behind it. Without it the name would be plain "nul" and
    // would be extracted.
    root.add_file(std::string("nul\0x", 5), "nul");
    auto up = root.add_dir("..");
    up->add_file("payload", "escape");
    auto link = root.add_file("link", "");
    link->symlink = true;

    const QString out = target("out");
    QString log = capture_log([&] { handler->extract_files("/", out); });
    // Six file names and the folder "..". The folder is skipped as a whole, so its payload adds no
    // line, and the link is logged with a text of its own.
    EXPECT_EQ(log.count("Skipped entry"), 7) << log.toStdString();
    EXPECT_TRUE(log.contains("Skipped symbolic link /link")) << log.toStdString();
    // Siblings of the bad names are all there; nothing else, nothing outside.
    QStringList snapshot = tree_snapshot(target());
    // Keeps the kind and the path and drops size and hash. The snapshot is of the folder above
    // out, so an entry that landed beside out would show up in it.
    for (QString& line : snapshot) line = line.section(' ', 0, 1);
    EXPECT_EQ(snapshot, (QStringList{"d out", "d out/A", "d out/B", "f out/A/X.TXT", "f out/top.txt"}));
}

TEST_F(FakeImage, LinksInTheTargetAreNeverFollowed)
{
    open(isolib::Tree::joliet);
    QTemporaryDir outside;
    iso_test::write_file(outside.filePath("victim"), "precious");
    QDir(target()).mkpath("out");
    // The image's folder A stands as a link to the outside folder, its file
    // top.txt as a link to a file outside.
    ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(), QFile::encodeName(target("out/A")).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(outside.filePath("victim")).constData(),
                        QFile::encodeName(target("out/top.txt")).constData()),
              0);

    const QString log = capture_log([&] { EXPECT_ANY_THROW(handler->extract_files("/", target("out"))); });
    EXPECT_TRUE(log.contains("a file or a link stands there")) << log.toStdString();
    // Still just victim: X.TXT was not written through the link that stands in place of A.
    EXPECT_EQ(tree_snapshot(outside.path()).size(), 1);
    EXPECT_EQ(read_file(outside.filePath("victim")), "precious");

    // A link at a file's place is replaced by the file, its target untouched.
    ::unlink(QFile::encodeName(target("out/A")).constData());
    // With the link at out/A gone the same extraction succeeds, although the link at top.txt is
    // still there. A link blocks a folder but not a file.
    handler->extract_files("/", target("out"));
    EXPECT_FALSE(QFileInfo(target("out/top.txt")).isSymLink());
    EXPECT_EQ(read_file(target("out/top.txt")), "top");
    EXPECT_EQ(read_file(outside.filePath("victim")), "precious");
}

TEST_F(FakeImage, FailedOrCancelledCopyLeavesNothingBehind)
{
    open(isolib::Tree::joliet);
    // The tests below rely on the fake failing the copy of a file with this content.
    fake->root->add_file("broken.bin", "FAIL");
    iso_test::write_file(target("keep.bin"), "previous");

    capture_log([&] { EXPECT_ANY_THROW(handler->extract_files("/broken.bin", target("broken.bin"))); });
    capture_log([&] { EXPECT_ANY_THROW(handler->extract_files("/broken.bin", target("keep.bin"))); });
    EXPECT_FALSE(QFileInfo::exists(target("broken.bin")));
    EXPECT_EQ(read_file(target("keep.bin")), "previous");
    // Hidden entries are included so that a leftover temporary file with a dotted name would be
    // seen too.
    EXPECT_EQ(QDir(target()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"keep.bin"});

    // Set before the call, so the extraction is cancelled from the start. The control holds only a
    // pointer to the flag, which therefore has to outlive it.
    std::atomic<bool> cancel{true};
    isolib::TransferControl control;
    control.cancel = &cancel;
    // The exact exception type matters here: it lets a caller tell a cancelled run from a failed
    // one.
    capture_log([&] { EXPECT_THROW(handler->extract_files("/", target("cancelled"), control), isolib::OperationCancelled); });
    EXPECT_EQ(tree_snapshot(target("cancelled")), QStringList{});
}

TEST_F(FakeImage, ConflictCheck)
{
    open(isolib::Tree::joliet);
    fake->root->children[0]->add_dir("Y")->add_dir("Z")->add_file("deep.txt", "d");
    const QStringList before = tree_snapshot(target());

    // A source that the image does not hold gives an empty result and does not throw, unlike an
    // extraction of the same path.
    capture_log([&] { EXPECT_EQ(handler->check_conflicts({"/missing"}, target()).conflicts, QStringList{}); });
    EXPECT_FALSE(handler->check_conflicts({"/A"}, target()).has_conflicts);

    QDir(target()).mkpath("A/Y/Z");
    // The folders A, Y and Z now exist on both sides, but folders meeting folders are no conflict
    // while deep.txt is absent.
    EXPECT_FALSE(handler->check_conflicts({"/A"}, target()).has_conflicts);
    iso_test::write_file(target("A/Y/Z/deep.txt"), "exists");
    QDir(target()).mkpath("top.txt");  // a folder where a file would go
    const ConflictCheckResult result = handler->check_conflicts({"/A", "/top.txt"}, target());
    EXPECT_TRUE(result.has_conflicts);
    EXPECT_EQ(result.conflicts, (QStringList{target("A/Y/Z/deep.txt"), target("top.txt")}));

    // "/" checks the root's children directly in the folder.
    EXPECT_EQ(handler->check_conflicts({"/"}, target()).conflicts,
              (QStringList{target("A/Y/Z/deep.txt"), target("top.txt")}));
    // The five are A, A/Y, A/Y/Z, deep.txt and the folder top.txt. A larger number would mean that
    // a check had created something.
    EXPECT_EQ(tree_snapshot(target()).size(), before.size() + 5);  // only what the test made

    // A link is never extracted, so nothing it would meet is a conflict.
    fake->root->add_file("lnk", "")->symlink = true;
    iso_test::write_file(target("lnk"), "local");
    EXPECT_EQ(handler->check_conflicts({"/"}, target()).conflicts,
              (QStringList{target("A/Y/Z/deep.txt"), target("top.txt")}));
    QFile::remove(target("lnk"));

    // A folder that cannot be listed after Y leaves what was found before; the
    // next source is still checked.
    fake->root->children[0]->add_dir("W")->unreadable = true;
    ConflictCheckResult partial;
    const QString log = capture_log([&] { partial = handler->check_conflicts({"/A", "/top.txt"}, target()); });
    EXPECT_EQ(partial.conflicts, (QStringList{target("A/Y/Z/deep.txt"), target("top.txt")}));
    EXPECT_EQ(log.count("Failed to check directory conflicts: "), 1) << log.toStdString();
}

// ----------------------------------------------------------- building --

class FakeBuild : public FakeImage {
protected:
    // Counterpart of open() for building: no sample tree and no listing, just a new image in the
    // given formats. ISO 9660 is always among them. The formats are set before new_image, which
    // the fake records as its first call.
    void start(bool rr, bool joliet, bool udf)
    {
        handler = std::make_unique<ISOHandler>();
        auto library = std::make_unique<FakeImageLibrary>(isolib::Tree::iso);
        fake = library.get();
        handler->iso = std::move(library);
        QList<ISOType> formats{ISOType::ISO9660};
        if (rr) formats << ISOType::ROCK_RIDGE;
        if (joliet) formats << ISOType::JOLIET;
        if (udf) formats << ISOType::UDF;
        handler->set_iso_formats(formats);
        handler->new_image(rr, joliet, udf);
    }
    // Drops the new_image call that start() causes. It needs at least one recorded call, so
    // start() must have run and calls must not have been cleared.
    std::vector<std::string> calls_after_new() const { return {fake->calls.begin() + 1, fake->calls.end()}; }
};

TEST_F(FakeBuild, NamesInEveryEnabledTree)
{
    start(true, true, true);
    EXPECT_EQ(fake->calls.front(), "new_image level=4 rr=1.09 joliet=3 udf=2.60");
    handler->add_directory("/tmp/x/../src", "My Docs");
    handler->add_file("/tmp/src//a.txt", "\\My Docs\\Café Menu.txt");
    // Joliet and UDF get whole paths, Rock Ridge just the last name. The ISO 9660 name becomes
    // MY_DOCS for the folder, but FILE000.TXT for the file with "é". The single get_record looks
    // up the file's parent; a folder directly under the root needs no such lookup.
    EXPECT_EQ(calls_after_new(),
              (std::vector<std::string>{
                  "add_directory iso=/MY_DOCS joliet=/My Docs rr=My Docs udf=/My Docs",
                  "get_record /MY_DOCS",
                  "add_file /tmp/src/a.txt iso=/MY_DOCS/FILE000.TXT joliet=/My Docs/Café Menu.txt rr=Café Menu.txt "
                  "udf=/My Docs/Café Menu.txt"}));
}

TEST_F(FakeBuild, RockRidgeParentsAreMadeOnDemand)
{
    start(true, true, false);
    handler->add_file("/src/f", "/top/mid/f");
    // Parents are handled from the outermost inwards. Each is looked up by its ISO 9660 path and
    // added when it is not found, so /top exists before /top/mid and both before the file.
    EXPECT_EQ(calls_after_new(), (std::vector<std::string>{"get_record /TOP", "add_directory iso=/TOP joliet=/top rr=top",
                                                           "get_record /TOP/MID",
                                                           "add_directory iso=/TOP/MID joliet=/top/mid rr=mid",
                                                           "add_file /src/f iso=/TOP/MID/F joliet=/top/mid/f rr=f"}));

    // A file is no parent.
    fake->built["/PLAIN"] = false;
    // The false entry marks /PLAIN as a file rather than a folder. The lookup uses that ISO 9660
    // path, while the message names the path the caller gave, /plain.
    const QString log = capture_log([&] { EXPECT_ANY_THROW(handler->add_file("/src/h", "/plain/h")); });
    EXPECT_TRUE(log.contains("确保 RR 父目录存在时失败: Cannot add entries under /plain: it is a file, not a folder"))
        << log.toStdString();
}

TEST_F(FakeBuild, WithoutRockRidgeNoParentIsLookedAt)
{
    start(false, false, false);
    handler->add_file("/src/f", "/top/f");
    handler->add_directory("/src/d", "top2");
    // Although /top was never added, there is neither a lookup nor an added folder. "top2" has
    // gained its leading slash, and trees that are switched off get no name at all.
    EXPECT_EQ(calls_after_new(),
              (std::vector<std::string>{"add_file /src/f iso=/TOP/F", "add_directory iso=/TOP2"}));
}

TEST_F(FakeBuild, FailuresCarryTheirTexts)
{
    start(false, true, false);
    fake->fail_adds = "Joliet names can be a maximum of 64 characters";
    try {
        // The source path is cleaned before it goes into the message, and the library's text
        // stands unchanged between the fixed parts.
        handler->add_file("/src/./x.bin", "/x.bin");
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  "Failed to add file /src/x.bin:\n\nJoliet names can be a maximum of 64 characters\n\nPlease check:\n"
                  "- Source file exists and is readable\n- Target path is valid\n- Sufficient disk space available");
    }
    const QString log = capture_log([&] { EXPECT_ANY_THROW(handler->add_directory("/src//d/", "/d")); });
    EXPECT_TRUE(log.contains("Add folder /src/d failed: Joliet names can be a maximum of 64 characters"));
}

TEST_F(FakeBuild, IdentifiersAndWholeSaves)
{
    start(false, false, false);
    handler->_apply_iso_info();
    // With no identifiers given the field stays empty and is not filled with spaces.
    EXPECT_EQ(fake->pvd_.volume_identifier, "");
    handler->set_iso_info(QVariantMap{{"volume_identifier", "VOL"}, {"publisher_identifier", "PUBLI"}});
    handler->_apply_iso_info();
    // Values are padded with spaces to the fixed width of the ISO 9660 field: 3 + 29 = 32 for the
    // volume, 5 + 123 = 128 for the publisher.
    EXPECT_EQ(fake->pvd_.volume_identifier, "VOL" + std::string(29, ' '));
    EXPECT_EQ(fake->pvd_.publisher_identifier.text, "PUBLI" + std::string(123, ' '));

    // save_iso: the tree in pre-order, folders first; an empty output path fails first.
    TreeNodeRecord root;
    TreeNodeRecord folder{"D", "folder", "/src/D", "added", "/D", {{"f", "file", "/src/D/f", "added", "/D/f", {}}}};
    TreeNodeRecord empty{"E", "folder", "/src/E", "added", "/E", {}};
    root.children = {folder, empty};
    // Removes the new_image call made by start(), so that the empty list below proves that the
    // failed save never reached the library.
    fake->calls.clear();
    const QString log = capture_log([&] { EXPECT_ANY_THROW(handler->save_iso("", root)); });
    EXPECT_TRUE(log.contains("Failed to save ISO: Invalid output file path"));
    EXPECT_TRUE(fake->calls.empty());

    handler->save_iso("/out/new.iso", root);
    // save_iso starts an image of its own, adds D, its file and then E, and writes last. A dash
    // stands for a tree that is switched off.
    EXPECT_EQ(fake->calls, (std::vector<std::string>{"new_image level=4 rr=- joliet=- udf=-", "add_directory iso=/D",
                                                     "add_file /src/D/f iso=/D/F", "add_directory iso=/E",
                                                     "write /out/new.iso"}));
    EXPECT_FALSE(handler->is_opened());

    // A second build of the same tree gives the same names.
    handler->iso = std::make_unique<FakeImageLibrary>(isolib::Tree::iso);
    // Replacing iso destroyed the previous fake, so the borrowed pointer has to be fetched anew
    // before it is used.
    fake = static_cast<FakeImageLibrary*>(handler->iso.get());
    handler->save_iso("/out/new.iso", root);
    // Index 2 follows new_image and the folder D. The name is again plain F, so names taken in the
    // first build do not count as taken in the second.
    EXPECT_EQ(fake->calls[2], "add_file /src/D/f iso=/D/F");
}

}  // namespace
