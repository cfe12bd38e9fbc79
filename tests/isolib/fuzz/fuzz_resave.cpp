// libFuzzer target: saves an opened image again as the editor does. The input
// is one byte of options and then an image in the compact form
// (compact_image.h), read from memory. One tree of it is listed with the
// names the editor shows, and a new image is built from that listing under
// the names that the editor's naming gives in each tree, its files' data
// copied straight from the opened image, and written into memory. What was
// written is opened again and the root of each tree listed: an image of ours
// that our reader refuses, or reads with other trees than it was written
// with, is a bug, like a crash, a hang or a sanitizer report.
#include "iso/EntryNames.h"
#include "iso/Utils.h"
#include "isolib/fuzz/memory_input.h"
#include "isolib/fuzz_memory_image.h"
#include "isolib/isolib.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kMaxDepth = 16;
constexpr std::size_t kMaxEntries = 256;
constexpr std::uint64_t kMaxFileBytes = 64U << 10;

// The options byte: the new image's interchange level (4 for 0, as the editor
// makes them), which trees it gains or loses against the opened image, which
// of the opened image's trees is listed (the editor's choice for 0), and
// whether files are cut into sections of one sector.
struct Options {
    int level = 4;
    bool toggle_joliet = false;
    bool toggle_rock_ridge = false;
    bool toggle_udf = false;
    unsigned listed_tree = 0;
    bool one_sector_sections = false;

    explicit Options(std::uint8_t bits)
        : level(4 - (bits & 3)),
          toggle_joliet(bits & 0x04),
          toggle_rock_ridge(bits & 0x08),
          toggle_udf(bits & 0x10),
          listed_tree((bits >> 5) & 3),
          one_sector_sections(bits & 0x80)
    {
    }
};

// The trees of the opened image, the one the editor lists first.
std::vector<isolib::Tree> trees_of(isolib::ImageLibrary& lib)
{
    std::vector<isolib::Tree> trees;
    if (lib.has_rock_ridge()) trees.push_back(isolib::Tree::rr);
    if (lib.has_udf()) trees.push_back(isolib::Tree::udf);
    if (lib.has_joliet()) trees.push_back(isolib::Tree::joliet);
    if (lib.has_iso9660()) trees.push_back(isolib::Tree::iso);
    return trees;
}

// One entry of the listing: its path of the names the editor shows ("/"
// first), its own name and, for files, where the opened image holds its data
// and its time.
struct Entry {
    std::string path;
    std::string name;
    bool is_dir = false;
    isolib::FileDataPtr data;
    std::optional<std::int64_t> mtime;
};

class Listing {
public:
    Listing(isolib::ImageLibrary& lib, isolib::Tree tree) : lib_(lib), tree_(tree) { folder("/", 0); }

    const std::vector<Entry>& entries() const { return entries_; }

private:
    void folder(const std::string& path, int depth)
    {
        if (depth > kMaxDepth) return;
        std::vector<isolib::RecordPtr> children;
        try {
            children = lib_.list_children({tree_, path});
        } catch (const isolib::ImageLibraryError&) {
            return;
        }
        for (const isolib::RecordPtr& child : children) {
            if (entries_.size() >= kMaxEntries) return;
            if (child->is_dot() || child->is_dotdot()) continue;
            // As the editor lists it: links and special files are not carried.
            Entry entry;
            entry.name = child->name();
            if (!entry_names::unsafe_name_reason(QString::fromStdString(entry.name)).isEmpty()) continue;
            if (child->is_symlink() || child->is_special()) continue;
            entry.path = (path == "/" ? path : path + '/') + entry.name;
            entry.is_dir = child->is_dir();
            if (entry.is_dir) {
                const std::string& folder_path = entries_.emplace_back(std::move(entry)).path;
                folder(std::string(folder_path), depth + 1);
            } else if (child->data_length() <= kMaxFileBytes) {
                try {
                    entry.data = lib_.file_data({tree_, entry.path});
                    entry.mtime = child->modification_time();
                    entries_.push_back(std::move(entry));
                } catch (const isolib::ImageLibraryError&) {
                }
            }
        }
    }

    isolib::ImageLibrary& lib_;
    isolib::Tree tree_;
    std::vector<Entry> entries_;
};

// The names of a new entry in every tree of the new image, as the editor
// gives them: ISO 9660 and Joliet from the naming, Rock Ridge and UDF as listed.
isolib::AddOptions names_of(NamingHandler& naming, const Entry& e, bool joliet, bool rock_ridge, bool udf)
{
    const QString shown_path = QString::fromStdString(e.path);
    isolib::AddOptions names;
    names.iso_path = naming.get_iso_path(shown_path, e.is_dir).toStdString();
    if (joliet) names.joliet_path = naming.get_joliet_path(shown_path, e.is_dir).toStdString();
    if (rock_ridge) names.rr_name = e.name;
    if (udf) names.udf_path = e.path;
    return names;
}

void copy_identifier(std::string& to, const std::string& from)
{
    if (from.size() == to.size()) to = from;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return -1;
    const Options options(data[0]);
    const std::unique_ptr<isolib::ImageLibrary> opened(isolib_create());
    switch (memory_input::open(*opened, data + 1, size - 1)) {
    case memory_input::Opened::yes: break;
    case memory_input::Opened::refused: return 0;
    case memory_input::Opened::too_large: return -1;
    }
    const std::vector<isolib::Tree> trees = trees_of(*opened);
    const Listing listing(*opened, trees[options.listed_tree % trees.size()]);

    const bool joliet = opened->has_joliet() != options.toggle_joliet;
    const bool rock_ridge = opened->has_rock_ridge() != options.toggle_rock_ridge;
    const bool udf = opened->has_udf() != options.toggle_udf;
    isolib::NewOptions new_options;
    new_options.interchange_level = options.level;
    if (rock_ridge) new_options.rock_ridge = "1.09";
    if (joliet) new_options.joliet = 3;
    if (udf) new_options.udf = "2.60";

    const std::unique_ptr<isolib::ImageLibrary> built(isolib_create());
    built->new_image(new_options);
    if (options.one_sector_sections) built->set_section_size(2048);
    copy_identifier(built->pvd().volume_identifier, opened->pvd().volume_identifier);
    copy_identifier(built->pvd().publisher_identifier.text, opened->pvd().publisher_identifier.text);

    NamingHandler naming(options.level);
    for (const Entry& e : listing.entries()) {
        try {
            const isolib::AddOptions names = names_of(naming, e, joliet, rock_ridge, udf);
            if (e.is_dir) built->add_directory(names);
            else built->add_file_data(e.data, e.mtime, names);
        } catch (const isolib::ImageLibraryError&) {
        }
    }

    try {
        built->write(isolib::fuzz::kMemoryOutputPath);
    } catch (const isolib::ImageLibraryError&) {
        return 0;
    }
    const std::unique_ptr<isolib::ImageLibrary> reread(isolib_create());
    try {
        reread->open(isolib::fuzz::kMemoryOutputPath);
    } catch (const isolib::ImageLibraryError& e) {
        std::fprintf(stderr, "The written image cannot be opened again: %s\n", e.what());
        std::abort();
    }
    if (reread->has_joliet() != joliet || reread->has_rock_ridge() != rock_ridge || reread->has_udf() != udf) {
        std::fprintf(stderr, "The written image was opened with other trees than it was written with\n");
        std::abort();
    }
    for (const isolib::Tree tree : trees_of(*reread)) {
        try {
            (void)reread->list_children({tree, "/"});
        } catch (const isolib::ImageLibraryError& e) {
            std::fprintf(stderr, "A root folder of the written image cannot be listed: %s\n", e.what());
            std::abort();
        }
    }
    return 0;
}
