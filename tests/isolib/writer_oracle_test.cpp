// Images written by the library from generated trees, in every combination of
// the Joliet and Rock Ridge trees, checked by isoinfo, xorriso, 7z and bsdtar
// and read back through the library itself.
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

}  // namespace
