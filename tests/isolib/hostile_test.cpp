// Damaged and hostile images: every one gives a clear error where it is
// damaged, and nothing runs without end.
#include "support.h"
#include "raw_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <tuple>

using namespace isotest;
using isolib::Tree;

namespace {

std::uint32_t le32(const std::string& s, std::size_t at)
{
    return std::uint32_t(std::uint8_t(s[at])) | std::uint32_t(std::uint8_t(s[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(s[at + 2])) << 16 | std::uint32_t(std::uint8_t(s[at + 3])) << 24;
}

void put_both32(std::string& s, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        s[at + std::size_t(i)] = char(v >> (8 * i));
        s[at + 7 - std::size_t(i)] = char(v >> (8 * i));
    }
}

std::uint32_t root_sector(const std::string& img) { return le32(img, 16 * 2048 + 156 + 2); }

// Byte offset of the record with this identifier in the directory at sector.
std::size_t record_at(const std::string& img, std::uint32_t sector, const std::string& identifier)
{
    std::size_t at = std::size_t(sector) * 2048;
    const std::size_t end = at + 2048;
    while (at < end && img[at] != 0) {
        const std::size_t len = std::uint8_t(img[at]);
        if (img.compare(at + 33, std::uint8_t(img[at + 32]), identifier) == 0 && std::uint8_t(img[at + 32]) == identifier.size())
            return at;
        at += len;
    }
    throw std::runtime_error("no record " + identifier);
}

std::uint32_t extent_of(const std::string& img, std::size_t record) { return le32(img, record + 2); }

// Byte offset just past the ".." record of the directory at sector.
std::size_t after_dotdot(const std::string& img, std::uint32_t sector)
{
    const std::size_t dot = std::size_t(sector) * 2048;
    const std::size_t dotdot = dot + std::uint8_t(img[dot]);
    return dotdot + std::uint8_t(img[dotdot]);
}

// A file record of 42 bytes whose identifier length says 200.
std::string overlong_identifier_record()
{
    std::string record(42, 'I');
    record[0] = char(42);
    record[1] = 0;
    for (const std::size_t both : {2, 10}) record.replace(both, 8, 8, '\0');
    record[25] = 0;
    record[32] = char(200);
    return record;
}

// The editor's listing: every folder listed, a folder that fails is empty.
int walk_all(isolib::ImageLibrary& lib, Tree tree, const std::string& dir, int depth, std::string& errors)
{
    int count = 0;
    if (depth > 64) return count;
    try {
        for (const auto& r : lib.list_children({tree, dir})) {
            if (r->is_dot() || r->is_dotdot()) continue;
            ++count;
            const std::string name = tree == Tree::rr && r->rock_ridge() ? r->rock_ridge()->name() : r->file_identifier();
            if (r->is_dir()) count += walk_all(lib, tree, (dir == "/" ? "/" : dir + "/") + name, depth + 1, errors);
        }
    } catch (const isolib::ImageLibraryError& e) {
        errors += std::string(e.what()) + "\n";
    }
    return count;
}

class HostileImages : public ::testing::Test {
protected:
    void SetUp() override
    {
        write_file(tmp / "f", pattern(5000, 1));
        auto lib = library();
        lib->set_section_size(2048);
        isolib::NewOptions o;
        o.interchange_level = 4;
        o.rock_ridge = "1.09";
        lib->new_image(o);
        lib->add_directory({"/A", {}, "a", {}});
        lib->add_directory({"/A/B", {}, "b", {}});
        lib->add_directory({"/C", {}, "c", {}});
        lib->add_file((tmp / "f").string(), {"/A/B/F", {}, "f", {}});
        lib->write(good.string());
        image = read_file(good);
        root = root_sector(image);
        a = record_at(image, root, "A");
        c = record_at(image, root, "C");
        b = record_at(image, extent_of(image, a), "B");
        f = record_at(image, extent_of(image, b), "F");  // the first of three sections
    }

    // Writes the changed image and opens it.
    std::unique_ptr<isolib::ImageLibrary> open_changed(const std::string& bytes)
    {
        write_file(bad, bytes);
        auto lib = library();
        lib->open(bad.string());
        return lib;
    }

    std::string open_error(const std::string& bytes)
    {
        try {
            open_changed(bytes);
        } catch (const isolib::ImageLibraryError& e) {
            return e.what();
        }
        return "(opened)";
    }

    TempDir tmp;
    fs::path good = tmp / "good.iso", bad = tmp / "bad.iso";
    std::string image;
    std::uint32_t root = 0;
    std::size_t a = 0, b = 0, c = 0, f = 0;
};

TEST_F(HostileImages, TruncatedImages)
{
    EXPECT_EQ(open_error(""), bad.string() + " is not an ISO 9660 image: it has no primary volume descriptor");
    EXPECT_EQ(open_error(image.substr(0, 17 * 2048)),
              "The image is damaged: the root folder lies beyond the end of the file");

    // Cut inside the file data: everything lists, the file's data is refused.
    auto lib = open_changed(image.substr(0, image.size() - 2048));
    std::string errors;
    EXPECT_EQ(walk_all(*lib, Tree::rr, "/", 0, errors), 4);
    EXPECT_EQ(errors, "");
    try {
        lib->get_file_from_iso(isolib::rr_path("/a/b/f"), (tmp / "out").string());
        ADD_FAILURE() << "read past the end";
    } catch (const isolib::ImageLibraryInvalidInput& e) {
        EXPECT_STREQ(e.what(), "The image is damaged: the data of /a/b/f lies beyond the end of the file");
    }
}

TEST_F(HostileImages, FoldersThatLoopEndInAnError)
{
    // Each ends in an error. A folder record that leads back to its own
    // folder or one above it costs only itself: it is a folder that cannot
    // be read, and its folder lists its other entries (`entries` in the Rock
    // Ridge tree, where given).
    struct Row {
        const char* what;
        std::function<void(std::string&)> damage;
        const char* error;
        int entries = -1;
    };
    const Row rows[] = {
        {"the root folder lists itself", [&](std::string& s) { put_both32(s, a + 2, root); },
         "The image is damaged: the record of /a leads back to /, a folder that holds it", 2},
        {"a folder lists itself", [&](std::string& s) { put_both32(s, b + 2, extent_of(s, a)); },
         "The image is damaged: the record of /a/b leads back to /a, a folder that holds it", 3},
        {"a folder lists its parent", [&](std::string& s) { put_both32(s, b + 2, root); },
         "The image is damaged: the record of /a/b leads back to /, a folder that holds it", 3},
        {"a placeholder moves its own folder into itself",
         [&](std::string& s) {
             // F's first record becomes a placeholder for B, the folder that holds it.
             std::string link = std::string("CL\x0c\x01", 4) + std::string(8, '\0');
             put_both32(link, 4, extent_of(s, b));
             s.replace(s.find("TF\x1a\x01", f), 26, link + std::string("PD\x0e\x01", 4) + std::string(10, '\0'));
         },
         "The image is damaged: the record of /a/b/f leads back to /a/b, a folder that holds it", 4},
        {"two folders on one extent", [&](std::string& s) { put_both32(s, c + 2, extent_of(s, b)); },
         "The image is damaged: a folder is linked from two places"},
        {"a folder whose \".\" record names another folder",
         [&](std::string& s) { put_both32(s, std::size_t(extent_of(s, c)) * 2048 + 2, extent_of(s, b)); },
         "The image is damaged: a folder's records do not begin with its own \".\" record"},
        {"a folder shown in its place and moved by a placeholder",
         [&](std::string& s) {
             // F's first record becomes a placeholder for C: its time stamps give way to a child link.
             std::string link = std::string("CL\x0c\x01", 4) + std::string(8, '\0');
             put_both32(link, 4, extent_of(s, c));
             s.replace(s.find("TF\x1a\x01", f), 26, link + std::string("PD\x0e\x01", 4) + std::string(10, '\0'));
         },
         "The image is damaged: a relocated folder is also shown in its own place"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string damaged = image;
        row.damage(damaged);
        auto lib = open_changed(damaged);
        std::string errors;
        const int listed = walk_all(*lib, Tree::rr, "/", 0, errors);
        if (row.entries >= 0) {
            EXPECT_EQ(listed, row.entries);
        }
        walk_all(*lib, Tree::iso, "/", 0, errors);
        EXPECT_NE(errors.find(row.error), std::string::npos) << errors;
    }
}

TEST_F(HostileImages, LengthsAndSectionsThatLie)
{
    struct Row {
        const char* what;
        std::function<void(std::string&)> damage;
        const char* error;
    };
    const Row rows[] = {
        {"a folder larger than any folder", [&](std::string& s) { put_both32(s, a + 10, 0xFFFFFFFFU); },
         "The image is damaged: a folder is larger than any real folder"},
        {"a folder beyond the end", [&](std::string& s) { put_both32(s, a + 2, 0x7FFFFFF0U); },
         "The image is damaged: a folder lies beyond the end of the file"},
        {"a folder over the whole image, overlapping every other one",
         [&](std::string& s) {
             put_both32(s, c + 2, 0);
             put_both32(s, c + 10, std::uint32_t(s.size()));
         },
         "The image is damaged: its folders take more room than the whole image"},
        {"an identifier of 200 bytes in a record of 42",
         [&](std::string& s) { s.replace(after_dotdot(s, extent_of(s, c)), 42, overlong_identifier_record()); },
         "The image is damaged: a directory record's identifier is longer than the record"},
        {"the same record at the very end of the folder's data",
         [&](std::string& s) {
             const std::size_t end = (std::size_t(extent_of(s, c)) + 1) * 2048;
             std::size_t at = after_dotdot(s, extent_of(s, c));
             // Records of plain files up to the last 42 bytes of the sector.
             for (char name = 'M'; end - 42 - at > 0; ++name) {
                 const std::size_t length = std::min<std::size_t>(end - 42 - at, 254);
                 const std::size_t rest = end - 42 - at - length;
                 const std::size_t fitting = rest > 0 && rest < 34 ? length - 34 : length;
                 s[at] = char(fitting);
                 s[at + 32] = char(fitting - 33);
                 s.replace(at + 33, fitting - 33, fitting - 33, name);
                 at += fitting;
             }
             s.replace(at, 42, overlong_identifier_record());
         },
         "The image is damaged: a directory record's identifier is longer than the record"},
        {"sections that never end",
         [&](std::string& s) {
             const std::size_t last = record_at(s, extent_of(s, b), "F") + std::uint8_t(s[f]) * 2;
             s[last + 25] = char(0x80);
         },
         "The image is damaged: the sections of F do not end"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string damaged = image;
        row.damage(damaged);
        auto lib = open_changed(damaged);
        std::string errors;
        walk_all(*lib, Tree::rr, "/", 0, errors);
        EXPECT_NE(errors.find(row.error), std::string::npos) << errors;
    }

    // A data length past the end of the file lists, and refuses to be read.
    std::string damaged = image;
    put_both32(damaged, f + 10, 0x7FFFF800U);
    auto lib = open_changed(damaged);
    EXPECT_EQ(lib->get_record(isolib::rr_path("/a/b/f"))->data_length(), 0x7FFFF800ULL + 2048 + 904);
    EXPECT_EQ(lib->get_record(isolib::rr_path("/a/b/f"))->unreadable_reason(), "its data runs past the end of the image");
    EXPECT_THROW(lib->get_file_from_iso(isolib::rr_path("/a/b/f"), (tmp / "out").string()), isolib::ImageLibraryInvalidInput);

    // A section of no bytes holds no data, wherever its record places it:
    // the file is read from its other sections, and told readable.
    {
        std::string empty_section = image;
        const std::size_t last = f + 2 * std::size_t(std::uint8_t(image[f]));
        put_both32(empty_section, last + 2, 0x7FFFF000U);
        put_both32(empty_section, last + 10, 0);
        auto cut = open_changed(empty_section);
        for (const Tree tree : {Tree::rr, Tree::iso}) {
            const std::string path = tree == Tree::rr ? "/a/b/f" : "/A/B/F";
            const isolib::RecordPtr record = cut->get_record({tree, path});
            EXPECT_EQ(record->data_length(), 4096u) << int(tree);
            EXPECT_EQ(record->unreadable_reason(), "") << int(tree);
            cut->get_file_from_iso({tree, path}, (tmp / "out").string());
            EXPECT_TRUE(read_file(tmp / "out") == pattern(5000, 1).substr(0, 4096)) << int(tree);
        }
    }
}

// A record cut short in one ISO 9660 folder damages that folder of the ISO
// 9660 and Rock Ridge trees alone, and nothing of the Joliet and UDF trees,
// which take from those records whether a file is stored compressed.
TEST(DamagedRecords, ARecordCutShortCostsTheOtherTreesNothing)
{
    if (!have_tool("genisoimage")) GTEST_SKIP() << "genisoimage is not installed";
    TempDir tmp;
    for (const char* folder : {"a", "b", "c"})
        for (unsigned i = 1; i <= 15; ++i)
            write_file(tmp / "src" / folder / ("file" + std::to_string(i) + ".bin"), pattern(i * 1000, i));
    write_file(tmp / "src" / "top.txt", "top\n");
    const fs::path image = tmp / "image.iso";
    const auto made = run("genisoimage -quiet -udf -J -R -o " + quote(image) + " " + quote(tmp / "src"));
    ASSERT_EQ(made.status, 0) << made.output;
    std::string bytes = read_file(image);
    const std::uint32_t b = extent_of(bytes, record_at(bytes, root_sector(bytes), "B"));
    bytes[after_dotdot(bytes, b)] = char(20);  // B's first file: shorter than a record's fixed part
    write_file(image, bytes);

    const Listing source = walk_folder(tmp / "src");
    for (const Tree tree : {Tree::joliet, Tree::udf}) {
        auto lib = library();
        lib->open(image.string());
        EXPECT_EQ(difference(source, walk_image(*lib, tree, tmp.path())), "") << int(tree);
    }
    auto lib = library();
    lib->open(image.string());
    for (const auto& [tree, damaged, intact] : {std::tuple{Tree::rr, "/b", "/a"}, std::tuple{Tree::iso, "/B", "/A"}}) {
        EXPECT_EQ(lib->list_children({tree, intact}).size(), 17u) << int(tree);
        EXPECT_EQ(listing_error(*lib, {tree, damaged}), "The image is damaged: a directory record is too short");
    }
}

// A Rock Ridge entry whose length is below its own header (a name entry's
// length byte 0 or 3) is a damage the Rock Ridge tree names, not the end of
// the record's entries in silence; the ISO 9660 and Joliet trees read on.
TEST(DamagedRecords, ARockRidgeEntryShorterThanItsHeaderIsNamed)
{
    if (!have_tool("genisoimage")) GTEST_SKIP() << "genisoimage is not installed";
    TempDir tmp;
    write_file(tmp / "src" / "damaged name.txt", "one\n");
    write_file(tmp / "src" / "other.txt", "two\n");
    const fs::path image = tmp / "image.iso";
    ASSERT_EQ(run("genisoimage -quiet -J -R -o " + quote(image) + " " + quote(tmp / "src")).status, 0);
    const std::string intact = read_file(image);
    const std::size_t nm = intact.find(std::string("NM\x15\x01\x00" "damaged name.txt", 21));
    ASSERT_NE(nm, std::string::npos);
    for (const char length : {'\0', '\3'}) {
        SCOPED_TRACE(int(length));
        std::string bytes = intact;
        bytes[nm + 2] = length;
        write_file(image, bytes);
        auto lib = library();
        lib->open(image.string());
        EXPECT_EQ(listing_error(*lib, isolib::rr_path("/")),
                  "The image is damaged: a Rock Ridge entry is shorter than its header");
        EXPECT_EQ(lib->list_children(isolib::iso_path("/")).size(), 4u);  // with "." and ".."
        EXPECT_EQ(difference(walk_folder(tmp / "src"), walk_image(*lib, Tree::joliet, tmp.path())), "");
    }
}

// A root record that does not lead to a root folder (cleared, not a folder,
// without records, beyond the end of the file) is found again through the
// path table, whose first record names the root folder too: every tree reads
// whole, and the damage is told. Where the path table leads nowhere either,
// the damage costs its own tree only where the image has another that can
// stand in (a Joliet or a UDF tree): the image opens, its other trees read
// whole, the damaged tree names the damage, and whether the image holds Rock
// Ridge names cannot be told. With no other tree the damage is the answer.
TEST(DamagedRecords, ADamagedRootCostsOnlyItsOwnTree)
{
    if (!have_tool("genisoimage")) GTEST_SKIP() << "genisoimage is not installed";
    using raw::RootDamage;
    TempDir tmp;
    write_file(tmp / "src" / "a" / "one.txt", "one\n");
    write_file(tmp / "src" / "top.txt", "top\n");
    const Listing source = walk_folder(tmp / "src");
    const fs::path image = tmp / "image.iso";
    // The image genisoimage makes with `options`, its primary root (or its
    // Joliet root) damaged, and its path tables dropped where asked.
    const auto damaged_image = [&](const std::string& options, bool joliet, RootDamage damage, bool path_table) {
        const auto made = run("genisoimage -quiet " + options + " -o " + quote(image) + " " + quote(tmp / "src"));
        if (made.status != 0) throw std::runtime_error(made.output);
        std::string bytes = read_file(image);
        const std::uint32_t descriptor = joliet ? raw::joliet_descriptor(bytes) : raw::primary_descriptor(bytes);
        raw::damage_root(bytes, descriptor, damage);
        if (!path_table) raw::drop_path_tables(bytes, descriptor);
        write_file(image, bytes);
    };
    const auto damages_of = [](const isolib::ImageLibrary& lib) {
        std::string text;
        for (const isolib::ImageDamage& d : lib.damages())
            text += std::to_string(int(d.tree)) + " " + d.what + (d.recovered ? " (recovered)" : "") + "\n";
        return text;
    };

    // Found through the path table: every tree reads whole.
    struct Recovered {
        RootDamage damage;
        const char* what;
    };
    for (const Recovered& row : {Recovered{RootDamage::cleared, "the root folder record is invalid"},
                                 Recovered{RootDamage::not_a_folder, "the root folder record does not name a folder"},
                                 Recovered{RootDamage::no_records, "the root folder has no records"},
                                 Recovered{RootDamage::beyond_end, "the root folder lies beyond the end of the file"}}) {
        for (const bool joliet : {false, true}) {
            SCOPED_TRACE(std::string(row.what) + (joliet ? " (Joliet)" : " (primary)"));
            damaged_image(joliet ? "-J -R" : "-R", joliet, row.damage, true);
            auto lib = library();
            ASSERT_NO_THROW(lib->open(image.string()));
            EXPECT_TRUE(lib->has_rock_ridge());
            for (const Tree tree : joliet ? std::vector<Tree>{Tree::rr, Tree::joliet} : std::vector<Tree>{Tree::rr})
                EXPECT_EQ(difference(source, walk_image(*lib, tree, tmp.path())), "") << int(tree);
            EXPECT_EQ(listing_error(*lib, isolib::iso_path("/A")), "(listed)");
            EXPECT_EQ(damages_of(*lib),
                      std::to_string(int(joliet ? Tree::joliet : Tree::iso)) + " " + row.what + " (recovered)\n");
        }
    }

    // No path table leads to it either: another tree stands in.
    struct Row {
        const char* title;
        const char* options;
        bool joliet_root;  // else the primary descriptor's root
        RootDamage damage;
        std::vector<Tree> intact;
        Tree damaged;
        const char* what;  // the damage, as the library names it and as listing the tree fails
    };
    const Row rows[] = {
        {"primary root beyond the end, UDF and Joliet beside it", "-udf -J -R", false, RootDamage::beyond_end,
         {Tree::joliet, Tree::udf}, Tree::iso, "the root folder lies beyond the end of the file"},
        {"primary root cleared, UDF and Joliet beside it", "-udf -J -R", false, RootDamage::cleared,
         {Tree::joliet, Tree::udf}, Tree::iso, "the root folder record is invalid"},
        {"primary root not a folder, Joliet beside it", "-J -R", false, RootDamage::not_a_folder, {Tree::joliet},
         Tree::iso, "the root folder record does not name a folder"},
        {"primary root not a folder, UDF and no Joliet beside it", "-udf -R", false, RootDamage::not_a_folder,
         {Tree::udf}, Tree::iso, "the root folder record does not name a folder"},
        {"Joliet root not a folder", "-J -R", true, RootDamage::not_a_folder, {Tree::rr}, Tree::joliet,
         "the root folder record does not name a folder"},
        {"Joliet root beyond the end", "-J -R", true, RootDamage::beyond_end, {Tree::rr}, Tree::joliet,
         "the root folder lies beyond the end of the file"},
    };
    const auto expect_unfound = [&](isolib::ImageLibrary& lib, Tree damaged, const std::string& what) {
        EXPECT_EQ(listing_error(lib, {damaged, "/"}),
                  "The image is damaged: " + what + ", and the path table leads to no root folder either");
        ASSERT_EQ(lib.damages().size(), 1u) << damages_of(lib);
        EXPECT_EQ(lib.damages().front().tree, damaged);
        EXPECT_EQ(lib.damages().front().what, what);
        EXPECT_FALSE(lib.damages().front().recovered);
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        damaged_image(row.options, row.joliet_root, row.damage, false);
        auto lib = library();
        ASSERT_NO_THROW(lib->open(image.string()));
        EXPECT_EQ(lib->has_rock_ridge(), row.joliet_root);  // unknown without the primary root
        for (const Tree tree : row.intact) EXPECT_EQ(difference(source, walk_image(*lib, tree, tmp.path())), "") << int(tree);
        expect_unfound(*lib, row.damaged, row.what);
    }

    // A path table whose first record leads to a folder that is not the
    // root folder is not taken for it: a folder's "." names the sector its
    // records start at, and only a root's ".." names the folder itself.
    // Neither a subfolder nor the second sector of a folder is a root.
    write_file(tmp / "src" / "many" / "first.txt", "first\n");
    for (int i = 0; i < 40; ++i) write_file(tmp / "src" / "many" / ("file" + std::to_string(i) + ".txt"), "many\n");
    const Listing with_many = walk_folder(tmp / "src");
    struct Misled {
        const char* title;
        const char* folder;
        std::uint32_t sectors_in;  // which of its sectors the path table leads to
    };
    for (const Misled& row : {Misled{"a subfolder", "A", 0}, Misled{"the second sector of a folder", "MANY", 1}}) {
        SCOPED_TRACE(row.title);
        ASSERT_EQ(run("genisoimage -quiet -J -R -o " + quote(image) + " " + quote(tmp / "src")).status, 0);
        std::string bytes = read_file(image);
        const std::uint32_t descriptor = raw::primary_descriptor(bytes);
        std::uint32_t extent = 0;
        for (const raw::Record& r : raw::directory(bytes, raw::root_of(bytes, descriptor))) {
            if (r.identifier != row.folder) continue;
            extent = r.extent;
            ASSERT_GT(r.size, row.sectors_in * raw::kSector) << "the folder has no such sector";
        }
        ASSERT_NE(extent, 0u);
        raw::damage_root(bytes, descriptor, RootDamage::not_a_folder);
        raw::lead_path_tables_to(bytes, descriptor, extent + row.sectors_in);
        write_file(image, bytes);
        auto lib = library();
        ASSERT_NO_THROW(lib->open(image.string()));
        EXPECT_FALSE(lib->has_rock_ridge());
        EXPECT_EQ(difference(with_many, walk_image(*lib, Tree::joliet, tmp.path())), "");
        expect_unfound(*lib, Tree::iso, "the root folder record does not name a folder");
    }
    fs::remove_all(tmp / "src" / "many");

    // The root's own Rock Ridge entries continue beyond the end of the file:
    // the Rock Ridge tree names the damage, the others read whole.
    {
        ASSERT_EQ(run("genisoimage -quiet -udf -J -R -o " + quote(image) + " " + quote(tmp / "src")).status, 0);
        std::string bytes = read_file(image);
        const raw::Record dot = raw::directory(bytes, raw::root_of(bytes, raw::primary_descriptor(bytes))).front();
        const std::size_t ce = bytes.find("CE\x1c\x01", dot.system_use_at);
        ASSERT_LT(ce, dot.system_use_at + dot.system_use_length) << "the root holds no continuation";
        put_both32(bytes, ce + 4, 0x7F0000);
        write_file(image, bytes);
        auto lib = library();
        lib->open(image.string());
        EXPECT_TRUE(lib->has_rock_ridge());
        for (const Tree tree : {Tree::joliet, Tree::udf})
            EXPECT_EQ(difference(source, walk_image(*lib, tree, tmp.path())), "") << int(tree);
        EXPECT_EQ(listing_error(*lib, {Tree::rr, "/"}),
                  "The image is damaged: a Rock Ridge continuation area lies beyond the end of the file");
    }

    // With no other tree the damage is the answer, also for a root without records.
    for (const auto& [options, damage, error] :
         {std::tuple{"", RootDamage::not_a_folder, "The image is damaged: the root folder record does not name a folder"},
          std::tuple{"-R", RootDamage::no_records, "The image is damaged: the root folder has no records"}}) {
        damaged_image(options, false, damage, false);
        auto lib = library();
        try {
            lib->open(image.string());
            ADD_FAILURE() << "opened with no tree to read, options " << options;
        } catch (const isolib::ImageLibraryInvalidInput& e) {
            EXPECT_STREQ(e.what(), error);
        }
    }
}

// The records of `name` (an ISO 9660 identifier, or a Joliet name) in the
// folder `folder` ("SUB") of the root of the hierarchy whose descriptor is
// at `descriptor`.
std::vector<raw::Record> records_named(const std::string& bytes, std::uint32_t descriptor, const std::string& folder,
                                       const std::string& name)
{
    raw::Record sub;
    for (const raw::Record& r : raw::directory(bytes, raw::root_of(bytes, descriptor)))
        if (r.identifier == folder) sub = r;
    std::vector<raw::Record> found;
    for (const raw::Record& r : raw::directory(bytes, sub))
        if (r.identifier == name) found.push_back(r);
    return found;
}

std::string utf16be(const std::string& ascii)
{
    std::string wide;
    for (const char c : ascii) wide += std::string(1, '\0') + c;
    return wide;
}

// An ISO 9660 file record whose size, or whose extent, runs past the end of
// the image: the file is read through the Joliet or UDF record of the same
// entry where that fits (the same data start with a size that fits, or the
// one file of the folder of that length and name whose data no other record
// of the folder leads to), and the record says so; where no tree holds it
// whole, the record gives the reason it cannot be read, and reading it is
// refused. Empty folders beside the file's folder leave its folder to be
// known in the other trees by its name. Beside it, a file of another size
// (which is not its size) and one of its size and of a name that agrees
// (which is not its data), its data too placed past the end in some rows.
TEST(DamagedRecords, AnIsoSizeOrExtentPastTheEndIsReadAsAnotherTreeHoldsIt)
{
    if (!have_tool("genisoimage")) GTEST_SKIP() << "genisoimage is not installed";
    TempDir tmp;
    write_file(tmp / "src" / "sub" / "a.txt", "short");
    write_file(tmp / "src" / "sub" / "data.bin", pattern(10240, 7));
    write_file(tmp / "src" / "sub" / "data2.bin", pattern(10240, 8));
    write_file(tmp / "src" / "sub" / "an empty file", "");  // recorded at the next data's sector
    write_file(tmp / "src" / "top.txt", "top\n");
    fs::create_directories(tmp / "src" / "other");
    fs::create_directories(tmp / "src" / "more");
    const Listing source = walk_folder(tmp / "src");
    struct Row {
        const char* options;
        std::size_t field;    // in the record: 10 its size, 2 its extent
        const char* fitting;  // the tree whose record gives the size or place; null for none
        bool both;            // data2.bin's record is damaged the same way
    };
    const std::string size_note = "its ISO 9660 size (2146435072 bytes) runs past the end of the image: read at the "
                                  "size its %s record gives (10240 bytes)";
    const std::string place_note = "its ISO 9660 record places its data past the end of the image: read where its %s "
                                   "record places it";
    for (const Row& row : {Row{"-J -R -udf", 10, "Joliet", false}, Row{"-R -udf", 10, "UDF", false},
                           Row{"-R", 10, nullptr, false}, Row{"-J -R -udf", 2, "Joliet", false},
                           Row{"-R -udf", 2, "UDF", false}, Row{"-R", 2, nullptr, false},
                           Row{"-J -R -udf", 2, "Joliet", true}, Row{"-R -udf", 2, "UDF", true}}) {
        SCOPED_TRACE(std::string(row.options) + (row.field == 2 ? ", extent" : ", size") +
                     (row.both ? ", data2.bin's too" : ""));
        const fs::path image = tmp / "image.iso";
        ASSERT_EQ(run("genisoimage -quiet " + std::string(row.options) + " -o " + quote(image) + " " + quote(tmp / "src"))
                      .status,
                  0);
        std::string bytes = read_file(image);
        const std::uint32_t primary = raw::primary_descriptor(bytes);
        for (const char* damaged : {"DATA.BIN;1", "DATA2.BIN;1"}) {
            if (damaged == std::string("DATA2.BIN;1") && !row.both) continue;
            for (const raw::Record& r : records_named(bytes, primary, "SUB", damaged))
                put_both32(bytes, r.at + row.field, 0x7FF00000 + (row.both && damaged[4] == '2' ? 0x1000 : 0));
        }
        write_file(image, bytes);

        auto lib = library();
        lib->open(image.string());
        const isolib::RecordPtr record = lib->get_record(isolib::rr_path("/sub/data.bin"));
        if (row.fitting) {
            std::string note = row.field == 2 ? place_note : size_note;
            note.replace(note.find("%s"), 2, row.fitting);
            EXPECT_EQ(record->data_length(), 10240u);
            EXPECT_EQ(record->read_note(), note);
            EXPECT_EQ(difference(source, walk_image(*lib, Tree::rr, tmp.path())), "");
            // It is one entry with the other trees' records: they tell the same data start.
            EXPECT_EQ(record->data_offset(), lib->get_record(isolib::TreePath{
                                                 row.fitting == std::string("UDF") ? Tree::udf : Tree::joliet,
                                                 "/sub/data.bin"})->data_offset());
        } else {
            EXPECT_EQ(record->unreadable_reason(), "its data runs past the end of the image");
            EXPECT_EQ(record->data_offset(), std::nullopt);
            EXPECT_THROW(lib->file_data(isolib::rr_path("/sub/data.bin")), isolib::ImageLibraryInvalidInput);
            // Refused before the local file is made.
            EXPECT_THROW(lib->get_file_from_iso(isolib::rr_path("/sub/data.bin"), (tmp / "out").string()),
                         isolib::ImageLibraryInvalidInput);
            EXPECT_FALSE(fs::exists(tmp / "out"));
        }
    }
}

// Trees that give the data at one start different sizes (genisoimage's
// -allow-limited-size records a file over 4 GiB in one extent, its ISO 9660
// and Joliet sizes cut by 4 GiB, its UDF size whole): every tree reads the
// largest size of which the image holds the whole, and each record whose
// size differs from another tree's says so. Where the trees agree, nothing
// is said.
TEST(DamagedRecords, TreesThatGiveOneDataDifferentSizesReadWhatTheImageHoldsWhole)
{
    if (!have_tool("genisoimage")) GTEST_SKIP() << "genisoimage is not installed";
    TempDir tmp;
    write_file(tmp / "src" / "sub" / "big.bin", pattern(10000, 3));
    write_file(tmp / "src" / "sub" / "next.bin", pattern(3000, 4));
    write_file(tmp / "src" / "top.txt", "top\n");
    const Listing source = walk_folder(tmp / "src");
    const fs::path made = tmp / "made.iso";
    ASSERT_EQ(run("genisoimage -quiet -J -R -udf -o " + quote(made) + " " + quote(tmp / "src")).status, 0);
    const std::string intact = read_file(made);

    struct Row {
        const char* what;
        bool iso_cut, joliet_cut;  // the size of that tree's record is cut to 1808 bytes
        std::map<Tree, std::string> notes;
    };
    const std::string read_at_udf = "read at that size, all of which the image holds";
    const Row rows[] = {
        {"ISO 9660 and Joliet cut short", true, true,
         {{Tree::rr, "its ISO 9660 size (1808 bytes) differs from the size its UDF record gives (10000 bytes): " + read_at_udf},
          {Tree::iso, "its ISO 9660 size (1808 bytes) differs from the size its UDF record gives (10000 bytes): " + read_at_udf},
          {Tree::joliet, "its Joliet size (1808 bytes) differs from the size its UDF record gives (10000 bytes): " + read_at_udf},
          {Tree::udf, "its ISO 9660 and Joliet records give another size (1808 bytes): read at the 10000 bytes its UDF "
                      "record gives, all of which the image holds"}}},
        {"Joliet cut short", false, true,
         {{Tree::rr, "its Joliet record gives another size (1808 bytes): read at the 10000 bytes its ISO 9660 record "
                     "gives, all of which the image holds"},
          {Tree::iso, "its Joliet record gives another size (1808 bytes): read at the 10000 bytes its ISO 9660 record "
                      "gives, all of which the image holds"},
          {Tree::joliet, "its Joliet size (1808 bytes) differs from the size its ISO 9660 record gives (10000 bytes): " +
                             read_at_udf},
          {Tree::udf, "its Joliet record gives another size (1808 bytes): read at the 10000 bytes its UDF record gives, "
                      "all of which the image holds"}}},
        {"intact", false, false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string bytes = intact;
        if (row.iso_cut)
            for (const raw::Record& r : records_named(bytes, raw::primary_descriptor(bytes), "SUB", "BIG.BIN;1"))
                put_both32(bytes, r.at + 10, 10000 - 8192);
        if (row.joliet_cut)
            for (const raw::Record& r :
                 records_named(bytes, raw::joliet_descriptor(bytes), utf16be("sub"), utf16be("big.bin")))
                put_both32(bytes, r.at + 10, 10000 - 8192);
        const fs::path image = tmp / "image.iso";
        write_file(image, bytes);
        auto lib = library();
        lib->open(image.string());
        for (const Tree tree : {Tree::rr, Tree::iso, Tree::joliet, Tree::udf}) {
            SCOPED_TRACE(int(tree));
            const std::string path = tree == Tree::iso ? "/SUB/BIG.BIN" : "/sub/big.bin";
            const isolib::RecordPtr record = lib->get_record({tree, path});
            EXPECT_EQ(record->data_length(), 10000u);
            EXPECT_EQ(lib->file_data({tree, path})->size(), 10000u);
            lib->get_file_from_iso({tree, path}, (tmp / "out").string());
            EXPECT_TRUE(read_file(tmp / "out") == pattern(10000, 3));
            const auto note = row.notes.find(tree);
            EXPECT_EQ(record->read_note(), note == row.notes.end() ? "" : note->second);
            // Listed as looked up.
            const std::string folder = tree == Tree::iso ? "/SUB" : "/sub";
            for (const isolib::RecordPtr& child : lib->list_children({tree, folder})) {
                if (child->name() == path.substr(5)) {
                    EXPECT_EQ(child->read_note(), record->read_note());
                }
            }
            if (tree != Tree::iso) {
                EXPECT_EQ(difference(source, walk_image(*lib, tree, tmp.path())), "");
            }
        }
    }
}

// A folder that cannot be read fails alike each time it is asked for, and
// counts once against what the image's folders may take together: asked for
// again and again, it never makes a sound folder read later fail.
TEST_F(HostileImages, AFolderThatCannotBeReadCountsOnce)
{
    std::string damaged = image;
    // C's records lose their "." record: its bytes are read before that is seen.
    damaged.replace(std::size_t(extent_of(damaged, c)) * 2048, 2048, 2048, '\0');
    auto lib = open_changed(damaged);
    const std::string error = "The image is damaged: a folder's records do not begin with its own \".\" record";
    for (std::size_t asked = 0; asked * 2048 <= 2 * damaged.size(); ++asked)
        ASSERT_EQ(listing_error(*lib, isolib::rr_path("/c")), error);
    std::string errors;
    EXPECT_EQ(walk_all(*lib, Tree::rr, "/a", 0, errors), 2);
    EXPECT_EQ(errors, "");
}

TEST_F(HostileImages, ContinuationAreasThatLoopOrLeaveTheImage)
{
    // The root's "." record continues in an area that holds the extension entry.
    const std::size_t dot = std::size_t(root) * 2048;
    const std::size_t ce = image.find("CE\x1c\x01", dot);
    ASSERT_LT(ce, dot + 2048);
    const std::uint32_t area = le32(image, ce + 4);

    std::string looping = image;
    const std::size_t at = std::size_t(area) * 2048;
    looping.replace(at, 28, image.substr(ce, 28));  // the area continues in itself
    put_both32(looping, at + 20, 28);
    put_both32(looping, ce + 20, 28);
    EXPECT_EQ(open_error(looping), "The image is damaged: Rock Ridge continuation areas form a loop");

    std::string outside = image;
    put_both32(outside, ce + 4, 0x00FFFFFFU);
    EXPECT_EQ(open_error(outside), "The image is damaged: a Rock Ridge continuation area lies beyond the end of the file");

    std::string overlong = image;
    put_both32(overlong, ce + 12, 2040);
    EXPECT_EQ(open_error(overlong), "The image is damaged: a Rock Ridge continuation area lies outside its sector");
}

}  // namespace
