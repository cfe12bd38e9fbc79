// Files that xorriso and genisoimage store compressed (Rock Ridge "ZF",
// zisofs): read as their content in every tree, also where their mark is
// damaged, taken into a new image as that content, refused by name in a form
// the library does not read, and damaged compressed data ends in a clear
// error.
#include "support.h"
#include "raw_image.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <set>

using namespace isotest;
using isolib::Tree;

namespace {

const std::string& text_content()
{
    static const std::string text = [] {
        std::string t;
        for (int line = 0; t.size() < 200000; ++line)
            t += "line " + std::to_string(line) + ": the content of a file stored compressed\n";
        t.resize(200000);
        return t;
    }();
    return text;
}

constexpr std::size_t kZeros = 300000;

// text.txt, short.txt (which a new image writes among the small files) and
// zeros.bin stored compressed, small.txt too short to gain and stored as it
// is; Joliet names beside the Rock Ridge ones.
fs::path zisofs_image(const fs::path& scratch, const std::string& zisofs_options = {})
{
    write_file(scratch / "src" / "text.txt", text_content());
    write_file(scratch / "src" / "short.txt", text_content().substr(0, 40000));
    write_file(scratch / "src" / "zeros.bin", std::string(kZeros, '\0'));
    write_file(scratch / "src" / "small.txt", "hello\n");
    const fs::path image = scratch / "zisofs.iso";
    const std::string options = zisofs_options.empty() ? "" : " -zisofs " + zisofs_options;
    const auto made = run("xorriso -outdev " + quote(image) + options + " -joliet on -map " + quote(scratch / "src") +
                          " / -set_filter_r --zisofs / -- -commit");
    if (made.status != 0) throw std::runtime_error("xorriso failed: " + made.output);
    return image;
}

// Cuts the first "ZF" entry of the image at `image` short (8 bytes where it
// needs 16), which damages the Rock Ridge folder that holds it.
void cut_first_mark_short(const fs::path& image)
{
    std::string bytes = read_file(image);
    const std::size_t mark = bytes.find(std::string("ZF\x10\x01pz", 6));
    if (mark == std::string::npos) throw std::runtime_error("no compression entry in " + image.string());
    bytes[mark + 2] = 8;
    write_file(image, bytes);
}

std::string extracted(isolib::ImageLibrary& lib, const isolib::TreePath& path, const fs::path& out)
{
    lib.get_file_from_iso(path, out.string());
    return read_file(out);
}

class CompressedFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have_tool("xorriso") || !have_tool("bsdtar")) GTEST_SKIP() << "xorriso or bsdtar is not installed";
    }
    TempDir tmp;
};

TEST_F(CompressedFiles, AreReadAsTheirContentInEveryTree)
{
    const fs::path image = zisofs_image(tmp.path());
    const std::string stored = read_file(image);
    ASSERT_NE(stored.find(std::string("ZF\x10\x01pz\x04\x0f\x40\x9c\x00\x00", 12)), std::string::npos)
        << "xorriso did not store short.txt compressed";

    auto lib = library();
    lib->open(image.string());
    const std::pair<std::string, std::string> files[] = {{"text.txt", text_content()},
                                                         {"short.txt", text_content().substr(0, 40000)},
                                                         {"zeros.bin", std::string(kZeros, '\0')},
                                                         {"small.txt", "hello\n"}};
    for (const Tree tree : {Tree::rr, Tree::joliet, Tree::iso}) {
        for (const auto& [name, content] : files) {
            SCOPED_TRACE(std::to_string(int(tree)) + " " + name);
            std::string path = "/" + name;
            if (tree == Tree::iso) std::transform(path.begin(), path.end(), path.begin(), ::toupper);
            EXPECT_EQ(lib->get_record({tree, path})->data_length(), content.size());
            EXPECT_EQ(lib->file_data({tree, path})->size(), content.size());
            EXPECT_TRUE(extracted(*lib, {tree, path}, tmp / "out") == content);
        }
    }
    // Blocks of zeros are stored as nothing and come out as holes.
    lib->get_file_from_iso(isolib::rr_path("/zeros.bin"), (tmp / "zeros").string());
    struct stat status {};
    ASSERT_EQ(::stat((tmp / "zeros").c_str(), &status), 0);
    EXPECT_LT(std::uint64_t(status.st_blocks) * 512, kZeros / 2);

    // A new image takes the content, with no mark of compression; bsdtar reads it back.
    std::vector<std::pair<std::string, isolib::FileDataPtr>> taken;
    for (const auto& entry : files) taken.emplace_back(entry.first, lib->file_data(isolib::joliet_path("/" + entry.first)));
    lib->close();
    isolib::NewOptions options;
    options.interchange_level = 4;
    options.rock_ridge = "1.09";
    lib->new_image(options);
    for (const auto& [name, data] : taken) lib->add_file_data(data, std::nullopt, {"/" + name, {}, name, {}});
    const fs::path resaved = tmp / "resaved.iso";
    lib->write(resaved.string());
    EXPECT_EQ(read_file(resaved).find("ZF\x10\x01"), std::string::npos);
    EXPECT_EQ(difference(walk_folder(tmp / "src"), extract_with_bsdtar(resaved, tmp.path())), "");
}

// Blocks of 128 KiB, the largest that writers use.
TEST_F(CompressedFiles, LargeBlocksAreReadWhole)
{
    const fs::path image = zisofs_image(tmp.path(), "block_size=128k");
    ASSERT_NE(read_file(image).find(std::string("ZF\x10\x01pz\x04\x11\x40\x0d\x03\x00", 12)), std::string::npos)
        << "xorriso did not store text.txt in blocks of 128 KiB";
    auto lib = library();
    lib->open(image.string());
    for (const Tree tree : {Tree::rr, Tree::joliet})
        EXPECT_EQ(difference(walk_folder(tmp / "src"), walk_image(*lib, tree, tmp.path())), "") << int(tree);
}

// Where the Rock Ridge tree cannot give a file's mark, the data's own header
// tells that it is stored compressed: the other trees read its content, at
// its size, and the damage is named in the tree that holds it.
TEST_F(CompressedFiles, AMarkCutShortLeavesItToTheDataToTell)
{
    const fs::path image = zisofs_image(tmp.path());
    cut_first_mark_short(image);
    auto lib = library();
    lib->open(image.string());
    EXPECT_EQ(listing_error(*lib, isolib::rr_path("/")), "The image is damaged: a compression entry is too short");
    EXPECT_EQ(difference(walk_folder(tmp / "src"), walk_image(*lib, Tree::joliet, tmp.path())), "");
}

// A damaged SP entry hides every mark: the Rock Ridge tree names the damage,
// and the data's own header tells the Joliet and ISO 9660 names which files
// are stored compressed, at their real size.
TEST_F(CompressedFiles, ADamagedSpEntryLeavesItToTheDataToTell)
{
    const fs::path image = zisofs_image(tmp.path());
    std::string bytes = read_file(image);
    const std::size_t sp = bytes.find(std::string("SP\x07\x01\xbe\xef", 6));
    ASSERT_NE(sp, std::string::npos);
    bytes[sp + 2] = 3;
    write_file(image, bytes);
    auto lib = library();
    lib->open(image.string());
    EXPECT_TRUE(lib->has_rock_ridge());
    EXPECT_EQ(listing_error(*lib, isolib::rr_path("/")),
              "The image is damaged: the SP entry that announces its Rock Ridge entries is invalid");
    EXPECT_EQ(difference(walk_folder(tmp / "src"), walk_image(*lib, Tree::joliet, tmp.path())), "");
    EXPECT_EQ(lib->get_record(isolib::iso_path("/TEXT.TXT"))->data_length(), text_content().size());
    EXPECT_TRUE(extracted(*lib, isolib::iso_path("/TEXT.TXT"), tmp / "out") == text_content());
    EXPECT_TRUE(extracted(*lib, isolib::iso_path("/SMALL.TXT"), tmp / "out") == "hello\n");
}

// genisoimage stores files that mkzftree compressed with their marks (-z),
// and gives them a UDF name too: the UDF and Joliet trees list and read their
// content, with their marks intact or cut short. Without the marks, the data
// is what the image holds, whatever it starts with, in every tree.
TEST_F(CompressedFiles, TheUdfTreeReadsTheContent)
{
    if (!have_tool("genisoimage") || !have_tool("mkzftree")) GTEST_SKIP() << "genisoimage is not installed";
    write_file(tmp / "src" / "text.txt", text_content());
    write_file(tmp / "src" / "sub" / "short.txt", text_content().substr(0, 40000));
    write_file(tmp / "src" / "small.txt", "hello\n");
    const auto compressed = run("mkzftree " + quote(tmp / "src") + " " + quote(tmp / "zf"));
    ASSERT_EQ(compressed.status, 0) << compressed.output;
    const Listing content = walk_folder(tmp / "src");
    const Listing stored = walk_folder(tmp / "zf");
    struct Row {
        const char* what;
        const char* marks;  // genisoimage's option
        bool cut;
        const Listing& expected;
    };
    for (const Row& row : {Row{"marks intact", "-z", false, content}, Row{"a mark cut short", "-z", true, content},
                           Row{"no marks", "", false, stored}}) {
        SCOPED_TRACE(row.what);
        const fs::path image = tmp / "udf.iso";
        const auto made = run("genisoimage -quiet -udf -J -R " + std::string(row.marks) + " -o " + quote(image) + " " +
                              quote(tmp / "zf"));
        ASSERT_EQ(made.status, 0) << made.output;
        if (row.cut) cut_first_mark_short(image);
        auto lib = library();
        lib->open(image.string());
        ASSERT_TRUE(lib->has_udf());
        for (const Tree tree : {Tree::udf, Tree::joliet})
            EXPECT_EQ(difference(row.expected, walk_image(*lib, tree, tmp.path())), "") << int(tree);
        EXPECT_EQ(lib->get_record(isolib::udf_path("/text.txt"))->data_length(), row.expected.at("text.txt").size);
    }
    // A mark of no content on data that holds some is told in the UDF tree too.
    ASSERT_EQ(run("genisoimage -quiet -udf -J -R -z -o " + quote(tmp / "udf.iso") + " " + quote(tmp / "zf")).status, 0);
    std::string bytes = read_file(tmp / "udf.iso");
    const std::size_t size = bytes.find(std::string("\x40\x0d\x03\x00\x00\x03\x0d\x40", 8));  // text.txt's
    ASSERT_TRUE(size != std::string::npos && size >= 8);
    const std::size_t zf = size - 8;
    ASSERT_EQ(bytes.substr(zf, 6), std::string("ZF\x10\x01pz", 6));
    bytes.replace(zf + 8, 8, 8, '\0');
    write_file(tmp / "udf.iso", bytes);
    auto lib = library();
    lib->open((tmp / "udf.iso").string());
    EXPECT_EQ(lib->get_record(isolib::udf_path("/text.txt"))->unreadable_reason(),
              "its mark of data stored compressed gives it no content, though its data holds some");
    EXPECT_THROW(lib->file_data(isolib::udf_path("/text.txt")), isolib::ImageLibraryInvalidInput);
}

// Two ISO 9660 records of one data, one marked stored compressed and one
// not (small.txt's record led to text.txt's data): the Joliet and UDF
// records of that data take the mark of the record of their own name,
// whichever comes first; each ISO 9660 record keeps its own.
TEST_F(CompressedFiles, RecordsThatDisagreeOnAMarkLeaveItToTheRecordOfTheFilesName)
{
    if (!have_tool("genisoimage") || !have_tool("mkzftree")) GTEST_SKIP() << "genisoimage is not installed";
    write_file(tmp / "src" / "text.txt", text_content());
    ASSERT_EQ(run("mkzftree " + quote(tmp / "src") + " " + quote(tmp / "zf")).status, 0);
    write_file(tmp / "zf" / "small.txt", "hello\n");  // kept as it is
    const fs::path image = tmp / "udf.iso";
    ASSERT_EQ(run("genisoimage -quiet -udf -J -R -z -o " + quote(image) + " " + quote(tmp / "zf")).status, 0);
    std::string bytes = read_file(image);
    std::size_t text = 0, small = 0;
    for (const raw::Record& r : raw::directory(bytes, raw::root_of(bytes, raw::primary_descriptor(bytes)))) {
        if (r.identifier == "TEXT.TXT;1") text = r.at;
        if (r.identifier == "SMALL.TXT;1") small = r.at;
    }
    ASSERT_TRUE(text && small);
    ASSERT_LT(small, text) << "small.txt's record no longer comes first";
    bytes.replace(small + 2, 16, bytes.substr(text + 2, 16));
    write_file(image, bytes);
    auto lib = library();
    lib->open(image.string());
    for (const Tree tree : {Tree::joliet, Tree::udf}) {
        SCOPED_TRACE(int(tree));
        EXPECT_EQ(lib->get_record({tree, "/text.txt"})->data_length(), text_content().size());
        EXPECT_EQ(lib->get_record({tree, "/text.txt"})->read_note(), "");
        EXPECT_TRUE(extracted(*lib, {tree, "/text.txt"}, tmp / "out") == text_content());
        EXPECT_TRUE(extracted(*lib, {tree, "/small.txt"}, tmp / "out") == "hello\n");
    }
    // small.txt's own record reads what it leads to as it is stored.
    EXPECT_EQ(lib->get_record(isolib::rr_path("/small.txt"))->data_length(), read_file(tmp / "zf" / "text.txt").size());
    EXPECT_EQ(extracted(*lib, isolib::rr_path("/text.txt"), tmp / "out"), text_content());
}

// The bytes xorriso stores for text.txt in the zisofs form `zisofs_options`
// names (its ISO 9660 record's extent, at the record's length).
std::string stored_stream(const fs::path& scratch, const std::string& zisofs_options)
{
    const std::string image = read_file(zisofs_image(scratch, zisofs_options));
    for (const raw::Record& r : raw::directory(image, raw::root_of(image, raw::primary_descriptor(image))))
        if (r.identifier == "TEXT.TXT;1") return image.substr(std::size_t(r.extent) * raw::kSector, r.size);
    throw std::runtime_error("xorriso wrote no TEXT.TXT");
}

// A zisofs stream kept as it is stored (a file mkzftree made, kept for a
// later build), which genisoimage stores unmarked: beside another file,
// hidden from the ISO 9660 tree, and in a folder relocated for depth; and a
// zisofs2 stream beside them. Only where no ISO 9660 record of it can be
// read does its header tell (the zisofs2 stream is never decoded), and the
// record says so; where its own record can be read, it is stored, whatever
// is damaged beside it. Hidden from the ISO 9660 tree, no record can mark
// it: it is stored, and its record tells that it begins as zisofs data.
TEST_F(CompressedFiles, AStoredStreamIsDecodedOnlyWhereItsOwnRecordCannotBeRead)
{
    if (!have_tool("genisoimage") || !have_tool("mkzftree")) GTEST_SKIP() << "genisoimage is not installed";
    write_file(tmp / "plain" / "text.txt", text_content());
    const auto compressed = run("mkzftree " + quote(tmp / "plain") + " " + quote(tmp / "zf"));
    ASSERT_EQ(compressed.status, 0) << compressed.output;
    const std::string stream = read_file(tmp / "zf" / "text.txt");
    ASSERT_EQ(stream.substr(0, 8), std::string("\x37\xe4\x53\x96\xc9\xdb\xd6\x07", 8));
    const std::string deep = "d1/d2/d3/d4/d5/d6/d7/d8/d9/deep.zf";
    write_file(tmp / "src" / "stored.zf", stream);
    write_file(tmp / "src" / "near.txt", "near\n");
    write_file(tmp / "src" / "hidden.zf", stream);
    write_file(tmp / "src" / deep, stream);
    write_file(tmp / "src" / "stored2.zf", stored_stream(tmp / "v2", "version_2=on"));
    const fs::path made = tmp / "made.iso";
    const auto written = run("genisoimage -quiet -udf -J -R -hide hidden.zf -o " + quote(made) + " " + quote(tmp / "src"));
    ASSERT_EQ(written.status, 0) << written.output;
    const std::string intact = read_file(made);
    ASSERT_NE(intact.find("RR_MOVED"), std::string::npos) << "genisoimage relocated no folder";

    struct Row {
        const char* what;
        std::function<void(std::string&)> damage;
        std::set<std::string> decoded;  // read as the stream's content
        std::set<std::string> told;     // with a note that says how they are read
    };
    const Row rows[] = {
        {"intact", [](std::string&) {}, {}, {"hidden.zf"}},
        {"a neighbour's name entry cut short",
         [](std::string& s) { s[s.find(std::string("NM\x0d\x01\x00near.txt", 13)) + 2] = 4; }, {}, {"hidden.zf"}},
        {"a damaged SP entry", [](std::string& s) { s[s.find(std::string("SP\x07\x01\xbe\xef", 6)) + 2] = 3; },
         {"stored.zf", deep}, {"stored.zf", deep, "stored2.zf", "hidden.zf"}},
        {"an ISO 9660 root that cannot be found",
         [](std::string& s) {
             raw::damage_root(s, raw::primary_descriptor(s), raw::RootDamage::not_a_folder);
             raw::drop_path_tables(s, raw::primary_descriptor(s));
         },
         {"stored.zf", "hidden.zf", deep}, {"stored.zf", "hidden.zf", deep, "stored2.zf"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string bytes = intact;
        row.damage(bytes);
        const fs::path image = tmp / "image.iso";
        write_file(image, bytes);
        Listing expected = walk_folder(tmp / "src");
        for (const std::string& path : row.decoded) expected[path] = file_entry(text_content());
        auto lib = library();
        lib->open(image.string());
        for (const Tree tree : {Tree::joliet, Tree::udf}) {
            EXPECT_EQ(difference(expected, walk_image(*lib, tree, tmp.path())), "") << int(tree);
            for (const std::string& path : {std::string("stored.zf"), std::string("hidden.zf"), deep, std::string("stored2.zf")}) {
                const std::string note = lib->get_record({tree, "/" + path})->read_note();
                EXPECT_EQ(note.empty(), !row.told.count(path)) << int(tree) << " " << path << ": " << note;
            }
        }
        // The ISO 9660 names of a folder whose Rock Ridge entries are damaged read as ever.
        if (row.decoded.empty()) {
            EXPECT_TRUE(extracted(*lib, isolib::iso_path("/STORED.ZF"), tmp / "out") == stream);
        }
    }
}

// A zisofs image whose primary root record is damaged: where the path table
// leads to the root folder, the marks are read there and every tree reads
// the content; where it does not, the Joliet tree reads it as its data's
// header tells, and each file so read says so.
TEST_F(CompressedFiles, ADamagedPrimaryRootLeavesItToTheDataOnlyWhereNoRootIsFound)
{
    const std::string intact = read_file(zisofs_image(tmp.path()));
    for (const bool path_table : {true, false}) {
        SCOPED_TRACE(path_table ? "the path table leads to the root" : "no path table");
        std::string bytes = intact;
        raw::damage_root(bytes, raw::primary_descriptor(bytes), raw::RootDamage::not_a_folder);
        if (!path_table) raw::drop_path_tables(bytes, raw::primary_descriptor(bytes));
        const fs::path image = tmp / "image.iso";
        write_file(image, bytes);
        auto lib = library();
        lib->open(image.string());
        EXPECT_EQ(lib->has_rock_ridge(), path_table);
        for (const Tree tree : path_table ? std::vector<Tree>{Tree::rr, Tree::joliet} : std::vector<Tree>{Tree::joliet})
            EXPECT_EQ(difference(walk_folder(tmp / "src"), walk_image(*lib, tree, tmp.path())), "") << int(tree);
        EXPECT_EQ(lib->get_record(isolib::joliet_path("/text.txt"))->read_note().empty(), path_table);
        EXPECT_EQ(lib->get_record(isolib::joliet_path("/small.txt"))->read_note(), "");
    }
}

// A marked ISO 9660 record whose extent lies past the end of the image: the
// Rock Ridge tree reads the file where its Joliet record places it, decoded
// as its own mark tells; the Joliet tree, whose data no readable record
// marks, reads it as the data's own header tells, and says so. Neither
// hands out the stream as it is stored.
TEST_F(CompressedFiles, AMarkedRecordPlacedPastTheEndIsReadAsItsContentInEveryTree)
{
    std::string bytes = read_file(zisofs_image(tmp.path()));
    bool placed = false;
    for (const raw::Record& r : raw::directory(bytes, raw::root_of(bytes, raw::primary_descriptor(bytes))))
        if (r.identifier == "TEXT.TXT;1") {
            for (int i = 0; i < 4; ++i) {
                bytes[r.at + 2 + i] = char(0x7FF00000u >> (8 * i));
                bytes[r.at + 9 - i] = char(0x7FF00000u >> (8 * i));
            }
            placed = true;
        }
    ASSERT_TRUE(placed);
    const fs::path image = tmp / "image.iso";
    write_file(image, bytes);
    auto lib = library();
    lib->open(image.string());
    for (const Tree tree : {Tree::rr, Tree::joliet}) {
        SCOPED_TRACE(int(tree));
        EXPECT_EQ(difference(walk_folder(tmp / "src"), walk_image(*lib, tree, tmp.path())), "");
        EXPECT_TRUE(extracted(*lib, {tree, "/text.txt"}, tmp / "out") == text_content());
    }
    EXPECT_EQ(lib->get_record(isolib::rr_path("/text.txt"))->read_note(),
              "its ISO 9660 record places its data past the end of the image: read where its Joliet record places it");
    EXPECT_EQ(lib->get_record(isolib::joliet_path("/text.txt"))->read_note(),
              "read as stored compressed, as its data's own header tells: no record can tell whether it is stored "
              "compressed (a record marked stored compressed places its data past the end of the image)");
    EXPECT_EQ(lib->get_record(isolib::joliet_path("/short.txt"))->read_note(), "");
}

TEST_F(CompressedFiles, AFormTheLibraryCannotReadIsRefusedByName)
{
    // zisofs2, marked by "ZF" version 2 or by "Z2".
    for (const char* form : {"version_2=on:susp_z2=off", "version_2=on:susp_z2=on"}) {
        SCOPED_TRACE(form);
        TempDir scratch;
        const fs::path image = zisofs_image(scratch.path(), form);
        auto lib = library();
        lib->open(image.string());
        for (const auto& path : {isolib::rr_path("/text.txt"), isolib::joliet_path("/text.txt")}) {
            // Listed at the size its mark gives, with the reason it cannot be read.
            const isolib::RecordPtr record = lib->get_record(path);
            EXPECT_EQ(record->data_length(), text_content().size());
            EXPECT_EQ(record->unreadable_reason().rfind("it is stored compressed in a form this program cannot read (\"", 0),
                      0u)
                << record->unreadable_reason();
            const fs::path out = scratch / "out";
            try {
                lib->get_file_from_iso(path, out.string());
                ADD_FAILURE() << "read compressed data as content";
            } catch (const isolib::ImageLibraryInvalidInput& e) {
                EXPECT_NE(std::string(e.what()).find("Cannot read /text.txt: it is stored compressed in a form this "
                                                     "program cannot read (\""),
                          std::string::npos)
                    << e.what();
            }
            EXPECT_FALSE(fs::exists(out));
            EXPECT_THROW(lib->file_data(path), isolib::ImageLibraryInvalidInput);
        }
        // What is not compressed is read as ever.
        EXPECT_EQ(extracted(*lib, isolib::rr_path("/small.txt"), scratch / "small"), "hello\n");
    }
}

TEST_F(CompressedFiles, DamagedCompressedDataEndsInAClearError)
{
    const std::string good = read_file(zisofs_image(tmp.path()));
    // text.txt's data: the zisofs header, with its size, then 7 blocks of 32 KiB.
    const std::string size_bytes("\x40\x0d\x03\x00", 4);  // 200000
    const std::size_t data = good.find(std::string("\x37\xe4\x53\x96\xc9\xdb\xd6\x07", 8) + size_bytes);
    const std::size_t zf = good.find(std::string("ZF\x10\x01pz\x04\x0f", 8) + size_bytes);
    ASSERT_NE(data, std::string::npos);
    ASSERT_NE(zf, std::string::npos);
    const auto put_le32 = [](std::string& s, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) s[at + std::size_t(i)] = char(v >> (8 * i));
    };
    const auto pointer = [&](std::size_t i) {
        std::uint32_t v = 0;
        for (int k = 3; k >= 0; --k) v = (v << 8) | std::uint8_t(good[data + 16 + i * 4 + std::size_t(k)]);
        return v;
    };

    struct Row {
        const char* what;
        std::function<void(std::string&)> damage;
        const char* error;
    };
    const Row rows[] = {
        {"a broken header", [&](std::string& s) { s[data] = 'X'; }, "does not start as compressed data does"},
        {"a size the entry does not give", [&](std::string& s) { put_le32(s, data + 8, 199999); },
         "contradicts its Rock Ridge entry"},
        {"an entry that gives no content", [&](std::string& s) { s.replace(zf + 8, 8, 8, '\0'); },
         "contradicts its Rock Ridge entry"},
        {"a size far beyond the stored data",
         [&](std::string& s) {
             put_le32(s, zf + 8, 0xFFFFFFFFU);
             s.replace(zf + 12, 4, "\xff\xff\xff\xff", 4);
         },
         "is shorter than its own table of blocks"},
        {"a block size no writer uses",
         [&](std::string& s) {
             s[zf + 7] = 31;
             s[data + 13] = 31;
         },
         "names a block size no writer uses"},
        {"a block inside the table", [&](std::string& s) { put_le32(s, data + 16, 0); }, "has a block inside its own table"},
        {"blocks out of order", [&](std::string& s) { put_le32(s, data + 16 + 4, pointer(0) - 1); },
         "has its blocks out of order"},
        {"a block past the end", [&](std::string& s) { put_le32(s, data + 16 + 7 * 4, pointer(6) + 60000); },
         "has a block larger than any compressed block"},
        {"a block that is not compressed data",
         [&](std::string& s) { s.replace(data + pointer(2), 16, std::string(16, '\x5a')); },
         "has block 3 that does not decompress to its size"},
        {"a block that holds less than its size",
         [&](std::string& s) { put_le32(s, data + 16 + 1 * 4, pointer(0) + 8); },
         "has block 1 that does not decompress to its size"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string damaged = good;
        row.damage(damaged);
        write_file(tmp / "bad.iso", damaged);
        auto lib = library();
        lib->open((tmp / "bad.iso").string());
        for (const auto& path : {isolib::rr_path("/text.txt"), isolib::joliet_path("/text.txt")}) {
            try {
                lib->get_file_from_iso(path, (tmp / "out").string());
                ADD_FAILURE() << "no error";
            } catch (const isolib::ImageLibraryInvalidInput& e) {
                EXPECT_EQ(std::string(e.what()),
                          std::string("The image is damaged: the compressed data of /text.txt ") + row.error);
            }
        }
        // A save takes the data through file_data: where what is stored
        // contradicts its mark, it is refused before anything is copied.
        if (std::string(row.error) == "contradicts its Rock Ridge entry") {
            EXPECT_THROW(lib->file_data(isolib::rr_path("/text.txt")), isolib::ImageLibraryInvalidInput);
        }
        // The other files are still read.
        EXPECT_EQ(extracted(*lib, isolib::rr_path("/small.txt"), tmp / "small"), "hello\n");
        // A mark of no content on data that holds some is told as the folder
        // is listed; every other contradiction as the file is read.
        const bool no_content = std::string(row.what) == "an entry that gives no content";
        for (const auto& path : {isolib::rr_path("/text.txt"), isolib::joliet_path("/text.txt")})
            EXPECT_EQ(lib->get_record(path)->unreadable_reason(),
                      no_content ? "its mark of data stored compressed gives it no content, though its data holds some"
                                 : "");
    }
}

}  // namespace
