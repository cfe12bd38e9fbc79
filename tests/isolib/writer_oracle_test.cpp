// Images written by the library from generated trees, in every combination of
// the Joliet and Rock Ridge trees, checked by isoinfo, xorriso, 7z and bsdtar
// and read back through the library itself.
#include "raw_image.h"
#include "support.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

using namespace isotest;
using isolib::Tree;

namespace {

constexpr std::uint64_t kSmallSection = 3 * 2048;

// Unicode names, names over 64 characters, ten levels of folders, empty files
// and folders, a file long enough for several sections, and many files.
void make_tree(const fs::path& src)
{
    write_file(src / "readme.txt", "hello\n");
    write_file(src / "Fotos \xd0\xa4\xd0\xbe\xd1\x82\xd0\xbe" / "\xc3\xa9t\xc3\xa9 \xe2\x98\x80.jpg", pattern(5000, 1));
    write_file(src / "A name of well over sixty-four characters that Joliet has to shorten somehow.txt", pattern(10, 2));
    write_file(src / "Exactly sixty-four characters long name for the Joliet tree.txt", pattern(11, 3));
    write_file(src / "empty.dat", "");
    fs::create_directories(src / "empty folder");
    fs::path deep = src;
    for (int i = 1; i <= 10; ++i) deep /= "level " + std::to_string(i);
    write_file(deep / "leaf.txt", pattern(2049, 4));
    write_file(src / "sections.bin", pattern(5 * 2048 + 1000, 5));  // three sections
    write_file(src / "exact.bin", pattern(2 * kSmallSection, 6));    // two full sections
    // Enough files of sizes around a sector and around 64 KiB that the writer
    // takes small files together in runs of up to 1 MiB, and larger ones alone.
    const std::size_t sizes[] = {0, 1, 2047, 2048, 2049, 4096, 65535, 65536, 70001, 3000};
    for (unsigned i = 0; i < 300; ++i)
        write_file(src / "many" / ("f" + std::to_string(i)), pattern(sizes[i % std::size(sizes)], 100 + i));
}

std::string joliet_name(const std::string& name)
{
    std::u32string cps;
    for (std::size_t i = 0; i < name.size();) {
        const auto c = static_cast<unsigned char>(name[i]);
        const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        cps.push_back(c);  // only the count matters below
        i += n;
    }
    if (cps.size() <= 64) return name;
    // Cut after 60 characters, on a character boundary.
    std::size_t bytes = 0;
    for (int k = 0; k < 60; ++k) {
        const auto c = static_cast<unsigned char>(name[bytes]);
        bytes += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    }
    return name.substr(0, bytes) + "_1";
}

struct Built {
    Listing rr, joliet, iso;  // what each tree must show
};

// Adds every entry of src the way the editor's save does: ISO names made up
// here, Joliet names shortened, Rock Ridge names as they are.
Built build_image(isolib::ImageLibrary& lib, const fs::path& src, bool joliet, bool rr)
{
    Built expected;
    int counter = 0;
    const Listing local = walk_folder(src);
    std::map<std::string, std::string> iso_of{{"", ""}}, joliet_of{{"", ""}};
    for (const auto& [rel, entry] : local) {  // a folder sorts before its contents
        const fs::path p(rel);
        const std::string parent = p.parent_path().string();
        const std::string name = p.filename().string();
        const bool dir = entry.kind == Entry::folder;
        const std::string iso = iso_of[parent] + "/" + (dir ? "D" : "F") + std::to_string(++counter) + (dir ? "" : ".DAT");
        const std::string jol = joliet_of[parent] + "/" + joliet_name(name);
        iso_of[rel] = iso;
        joliet_of[rel] = jol;
        isolib::AddOptions names;
        names.iso_path = iso;
        if (joliet) names.joliet_path = jol;
        if (rr) names.rr_name = name;
        if (dir) lib.add_directory(names);
        else lib.add_file((src / rel).string(), names);
        expected.rr[rel] = entry;
        expected.joliet[jol.substr(1)] = entry;
        expected.iso[iso.substr(1)] = entry;
    }
    return expected;
}

// Paths and sizes that `xorriso -find / -exec lsdl` prints.
Listing xorriso_listing(const fs::path& image)
{
    const auto r = run("xorriso -indev " + quote(image) + " -find / -exec lsdl 2>/dev/null");
    Listing out;
    const std::regex line(R"(^([d-])\S+\s+\d+\s+\S+\s+\S+\s+(\d+)\s+\S+\s+\S+\s+\S+\s+'/(.*)'$)");
    std::istringstream in(r.output);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (!std::regex_match(l, m, line) || m[3].str().empty()) continue;
        Entry e;
        e.kind = m[1] == "d" ? Entry::folder : Entry::file;
        e.size = e.kind == Entry::file ? std::stoull(m[2]) : 0;
        out[m[3]] = e;
    }
    return out;
}

Listing sizes_only(Listing l)
{
    for (auto& [path, e] : l) e.content.clear();
    return l;
}

class WrittenImages : public ::testing::TestWithParam<std::pair<bool, bool>> {};

TEST_P(WrittenImages, OraclesAcceptThemAndExtractTheSameBytes)
{
    const auto [joliet, rr] = GetParam();
    for (const char* tool : {"isoinfo", "xorriso", "7z", "bsdtar"})
        if (!have_tool(tool)) GTEST_SKIP() << tool << " is not installed";
    TempDir tmp;
    make_tree(tmp / "src");
    const fs::path image = tmp / "new.iso";

    auto lib = library();
    lib->set_section_size(kSmallSection);
    isolib::NewOptions options;
    options.interchange_level = 4;
    if (joliet) options.joliet = 3;
    if (rr) options.rock_ridge = "1.09";
    lib->new_image(options);
    lib->pvd().volume_identifier = "VARDEX TEST                     ";
    const Built expected = build_image(*lib, tmp / "src", joliet, rr);
    lib->write(image.string());
    lib->close();

    // The descriptors as isoinfo reads them.
    const auto d = run("isoinfo -d -i " + quote(image));
    ASSERT_EQ(d.status, 0) << d.output;
    EXPECT_NE(d.output.find("Volume id: VARDEX TEST"), std::string::npos) << d.output;
    EXPECT_EQ(d.output.find("Joliet with UCS level 3 found") != std::string::npos, joliet) << d.output;
    EXPECT_EQ(d.output.find("Rock Ridge signatures version 1 found") != std::string::npos, rr) << d.output;
    EXPECT_NE(d.output.find("ISO 9660:1999"), std::string::npos) << d.output;
    for (const std::string flags : {"-l", joliet ? "-l -J" : "-l", rr ? "-l -R" : "-l"}) {
        const auto l = run("isoinfo " + flags + " -i " + quote(image));
        EXPECT_EQ(l.status, 0) << flags << "\n" << l.output;
    }
    if (rr) {
        const auto l = run("isoinfo -l -R -i " + quote(image));
        EXPECT_NE(l.output.find("Exactly sixty-four characters long name for the Joliet tree.txt"), std::string::npos);
    }

    // xorriso shows the Rock Ridge names, else the Joliet ones, multi-section files whole.
    EXPECT_EQ(difference(sizes_only(rr ? expected.rr : joliet ? expected.joliet : expected.iso), xorriso_listing(image)), "");

    const auto t = run("7z t -tiso " + quote(image));
    EXPECT_EQ(t.status, 0) << t.output;
    EXPECT_NE(t.output.find("Everything is Ok"), std::string::npos) << t.output;

    // 7z reads Joliet first, bsdtar Rock Ridge first.
    EXPECT_EQ(difference(joliet ? expected.joliet : rr ? expected.rr : expected.iso, extract_with_7z(image, tmp.path())), "");
    EXPECT_EQ(difference(rr ? expected.rr : joliet ? expected.joliet : expected.iso, extract_with_bsdtar(image, tmp.path())), "");

    // And our own reader, every tree.
    lib->open(image.string());
    EXPECT_EQ(lib->has_joliet(), joliet);
    EXPECT_EQ(lib->has_rock_ridge(), rr);
    EXPECT_EQ(difference(expected.iso, walk_image(*lib, Tree::iso, tmp.path())), "");
    if (joliet) {
        EXPECT_EQ(difference(expected.joliet, walk_image(*lib, Tree::joliet, tmp.path())), "");
    }
    if (rr) {
        EXPECT_EQ(difference(expected.rr, walk_image(*lib, Tree::rr, tmp.path())), "");
    }
    EXPECT_EQ(lib->pvd().volume_identifier, "VARDEX TEST                     ");
}

INSTANTIATE_TEST_SUITE_P(Trees, WrittenImages,
                         ::testing::Values(std::pair{false, false}, std::pair{true, false}, std::pair{false, true},
                                           std::pair{true, true}),
                         [](const auto& param_info) {
                             return std::string(param_info.param.first ? "joliet" : "no_joliet") +
                                    (param_info.param.second ? "_rock_ridge" : "_no_rock_ridge");
                         });

// What is wrong with the system use area of a record, read strictly: entries
// that follow each other to its end, but for zero bytes of padding.
std::string system_use_problem(const std::string& image, const raw::Record& r)
{
    std::size_t at = r.system_use_at;
    const std::size_t end = r.system_use_at + r.system_use_length;
    const auto padding_only = [&] { return image.find_first_not_of('\0', at) >= end; };
    while (end - at >= 4 && !padding_only()) {
        const std::size_t length = std::uint8_t(image[at + 2]);
        if (length < 4 || length > end - at)
            return "an entry of " + std::to_string(length) + " bytes at " + std::to_string(at - r.at) +
                   " in a record of " + std::to_string(r.length);
        at += length;
    }
    if (!padding_only()) return "bytes that are no entry at its end";
    return "";
}

// Walks every folder of the ISO 9660 tree through the records; counts the
// named records and collects what is malformed.
std::size_t check_records(const std::string& image, const raw::Record& folder, std::string& problems, int depth = 0)
{
    std::size_t named = 0;
    if (depth > 16) return named;
    std::vector<raw::Record> records;
    try {
        records = raw::directory(image, folder);
    } catch (const std::exception& e) {
        problems += std::string(e.what()) + "\n";
        return named;
    }
    for (const raw::Record& r : records) {
        if (const std::string problem = system_use_problem(image, r); !problem.empty())
            problems += r.identifier + ": " + problem + "\n";
        if (r.is_dot_or_dotdot()) continue;
        ++named;
        if (r.is_dir()) named += check_records(image, r, problems, depth + 1);
    }
    return named;
}

// Rock Ridge names around the length at which entries no longer fit in the
// record, beside ISO 9660 identifiers of several lengths: every record keeps
// to its 255 bytes, and the image reads back, by us and by others.
TEST(WrittenRecords, StayWithinTheirLengthWhateverTheNames)
{
    for (const char* tool : {"isoinfo", "xorriso"})
        if (!have_tool(tool)) GTEST_SKIP() << tool << " is not installed";
    TempDir tmp;
    write_file(tmp / "x", "x");
    const fs::path image = tmp / "names.iso";
    auto lib = library();
    isolib::NewOptions options;
    options.interchange_level = 4;
    options.rock_ridge = "1.09";
    lib->new_image(options);

    Listing expected;
    std::vector<std::string> rr_names;
    const auto padded = [](std::size_t number, std::size_t length) {
        std::string text = std::to_string(number);
        text.insert(0, 3 - text.size(), '0');
        return text + std::string(length - text.size(), 'X');
    };
    for (const std::size_t iso_length : {3, 9, 31, 64, 120, 193}) {
        const std::string folder = "L" + std::to_string(iso_length);
        lib->add_directory({"/" + folder, {}, folder, {}});
        expected[folder] = folder_entry();
        for (std::size_t rr_length = 90; rr_length <= 170; ++rr_length) {
            const std::string file = "f" + std::to_string(rr_length) + std::string(rr_length - 4, 'r');
            lib->add_file((tmp / "x").string(), {"/" + folder + "/" + padded(rr_length, iso_length), {}, file, {}});
            expected[folder + "/" + file] = file_entry("x");
            rr_names.push_back(file);
            if (rr_length % 5 != 0) continue;
            const std::string dir = "d" + std::to_string(rr_length) + std::string(rr_length - 4, 'r');
            lib->add_directory({"/" + folder + "/" + padded(rr_length + 500, iso_length), {}, dir, {}});
            expected[folder + "/" + dir] = folder_entry();
            rr_names.push_back(dir);
        }
    }
    lib->write(image.string());
    lib->close();

    const std::string bytes = read_file(image);
    std::string problems;
    const std::size_t named = check_records(bytes, raw::root_of(bytes, raw::primary_descriptor(bytes)), problems);
    EXPECT_EQ(problems, "");
    EXPECT_EQ(named, expected.size());

    lib->open(image.string());
    EXPECT_EQ(difference(expected, walk_image(*lib, Tree::rr, tmp.path())), "");
    EXPECT_EQ(difference(sizes_only(expected), xorriso_listing(image)), "");
    const auto listing = run("isoinfo -R -l -i " + quote(image));
    EXPECT_EQ(listing.status, 0) << listing.output;
    for (const std::string& name : rr_names) EXPECT_NE(listing.output.find(" " + name + " \n"), std::string::npos) << name;
}

// The folders of a tree in the order its path tables must list them: the
// root, then the children of each folder in turn, in the order of its
// records, each with the number of its parent.
std::vector<raw::PathTableRecord> folders_in_path_table_order(const std::string& image, std::uint32_t descriptor)
{
    const raw::Record root = raw::root_of(image, descriptor);
    std::vector<raw::PathTableRecord> folders{{std::string(1, '\0'), root.extent, 1}};
    std::vector<raw::Record> queue{root};
    for (std::size_t i = 0; i < queue.size(); ++i) {
        for (const raw::Record& r : raw::directory(image, queue[i])) {
            if (!r.is_dir() || r.is_dot_or_dotdot()) continue;
            folders.push_back({r.identifier, r.extent, std::uint16_t(i + 1)});
            queue.push_back(r);
        }
    }
    return folders;
}

std::string first_difference(const std::vector<raw::PathTableRecord>& expected,
                             const std::vector<raw::PathTableRecord>& table)
{
    if (expected.size() != table.size())
        return std::to_string(table.size()) + " records for " + std::to_string(expected.size()) + " folders";
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] == table[i]) continue;
        return "record " + std::to_string(i + 1) + ": extent " + std::to_string(table[i].extent) + ", parent " +
               std::to_string(table[i].parent) + "; the folder has extent " + std::to_string(expected[i].extent) +
               ", parent " + std::to_string(expected[i].parent);
    }
    return "";
}

// Extent and parent of each folder in the type L table, as isoinfo prints
// it ("number: parent extent name").
std::vector<std::pair<std::uint32_t, int>> isoinfo_path_table(const fs::path& image, bool joliet)
{
    const auto r = run("isoinfo -p " + std::string(joliet ? "-J " : "") + "-i " + quote(image));
    std::vector<std::pair<std::uint32_t, int>> records;
    const std::regex line(R"(^\s*\d+:\s+(\d+)\s+([0-9a-f]+) ?.*$)");
    std::istringstream in(r.output);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (std::regex_match(l, m, line)) records.emplace_back(std::stoul(m[2], nullptr, 16), std::stoi(m[1]));
    }
    return records;
}

std::vector<std::pair<std::uint32_t, int>> extents_and_parents(const std::vector<raw::PathTableRecord>& folders)
{
    std::vector<std::pair<std::uint32_t, int>> out;
    for (const auto& f : folders) out.emplace_back(f.extent, f.parent);
    return out;
}

// Some readers find folders through the path tables alone: in every
// combination of trees, with more than 255 folders four levels deep, the L
// and the M table of each tree list exactly the folders of its records.
TEST(WrittenPathTables, ListTheFoldersOfTheirTree)
{
    TempDir tmp;
    const fs::path image = tmp / "folders.iso";
    for (const bool joliet : {false, true}) {
        for (const bool rr : {false, true}) {
            for (const bool udf : {false, true}) {
                SCOPED_TRACE(std::string(joliet ? "joliet " : "") + (rr ? "rock ridge " : "") + (udf ? "udf" : ""));
                auto lib = library();
                isolib::NewOptions options;
                options.interchange_level = 4;
                if (joliet) options.joliet = 3;
                if (rr) options.rock_ridge = "1.09";
                if (udf) options.udf = "2.60";
                lib->new_image(options);
                // Names of odd and even lengths, ordered differently in the two trees.
                struct Place {
                    std::string iso, named;  // the ISO 9660 path, the path of names
                };
                const auto add = [&](const Place& parent, const std::string& iso, const std::string& name) {
                    const Place place{parent.iso + "/" + iso, parent.named + "/" + name};
                    isolib::AddOptions names;
                    names.iso_path = place.iso;
                    if (joliet) names.joliet_path = place.named;
                    if (rr) names.rr_name = name;
                    if (udf) names.udf_path = place.named;
                    lib->add_directory(names);
                    return place;
                };
                for (int top = 0; top < 12; ++top) {
                    const Place a = add({}, "T" + std::to_string(top), "top " + std::to_string(99 - top));
                    for (int mid = 0; mid < 25; ++mid) {
                        const Place b = add(a, "M" + std::string(std::size_t(mid % 3), 'X') + std::to_string(mid),
                                            "Mid" + std::to_string(mid * 7 % 25));
                        const Place c = add(b, "LOW", "low");
                        if (mid % 10 == 0) add(c, "LEAF_" + std::to_string(top), "leaf");
                    }
                }
                lib->write(image.string());
                lib->close();

                const std::string bytes = read_file(image);
                std::vector<std::uint32_t> descriptors{raw::primary_descriptor(bytes)};
                if (joliet) descriptors.push_back(raw::joliet_descriptor(bytes));
                for (const std::uint32_t descriptor : descriptors) {
                    ASSERT_NE(descriptor, 0U);
                    const auto folders = folders_in_path_table_order(bytes, descriptor);
                    EXPECT_GT(folders.size(), 255U);
                    EXPECT_EQ(first_difference(folders, raw::l_path_table(bytes, descriptor)), "") << "L table";
                    EXPECT_EQ(first_difference(folders, raw::m_path_table(bytes, descriptor)), "") << "M table";
                    if (have_tool("isoinfo")) {
                        EXPECT_TRUE(isoinfo_path_table(image, descriptor != descriptors.front()) ==
                                    extents_and_parents(folders))
                            << "isoinfo reads another L table";
                    }
                }
            }
        }
    }
}

}  // namespace
