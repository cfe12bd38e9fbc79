#include "image_writer.h"

#include "bytes.h"
#include "ecma119.h"
#include "file_copy.h"
#include "file_data.h"
#include "image_limits.h"
#include "layout_progress.h"
#include "isolib/regular_file.h"
#include "isolib/write_progress.h"
#include "metadata_area.h"
#include "new_image.h"
#include "output_file.h"
#include "susp.h"
#include "sys_error.h"
#include "text.h"
#include "transfer_pool.h"
#include "udf/udf.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <span>
#include <sys/stat.h>
#include <unistd.h>

namespace isolib {

namespace {

constexpr std::uint32_t kSector = limits::kSector;
constexpr std::uint32_t kDirMode = 040555;
constexpr std::uint32_t kFileMode = 0100444;

// The most metadata one write carries: the larger metadata of many entries
// goes out in pieces, each followed by a report.
constexpr std::uint64_t kMaxMetadataPiece = 1U << 20;

std::uint32_t sectors_for(std::uint64_t bytes) { return std::uint32_t(limits::sectors_for(bytes)); }

// ------------------------------------------------------------ planning --
// One directory record as it will be recorded.
struct PlannedRecord {
    std::string_view identifier;  // the node's, or that of "." or ".."
    std::uint8_t flags = 0;
    const Node* directory = nullptr;  // the directory it describes (".", "..", sub-folders)
    const SourceFile* source = nullptr;
    std::uint64_t section_offset = 0;  // files: where this section starts in the file
    std::uint32_t length = 0;
    std::int64_t time = 0;
    // Its Rock Ridge entries in the tree's system use bytes: [begin, split)
    // inline, [split, end) in a continuation area.
    std::size_t su_begin = 0, su_split = 0, su_end = 0;
    std::uint32_t offset = 0;  // inside the directory
    std::uint32_t ce_block = 0, ce_offset = 0;

    bool continued() const { return su_end > su_split; }
    std::size_t continuation_size() const { return su_end - su_split; }
    std::size_t size() const
    {
        return ecma119::record_size(identifier.size(), su_split - su_begin + (continued() ? susp::kCeBytes : 0));
    }
};

struct PlannedDirectory {
    Node* node = nullptr;
    std::size_t first_record = 0, end_record = 0;  // into the tree's records
};

struct PlannedTree {
    bool joliet = false;
    std::vector<PlannedDirectory> directories;  // path table order
    std::vector<PlannedRecord> records;         // directory by directory
    std::string system_use;                     // the records' Rock Ridge entries, one after the other
    std::uint32_t path_table_size = 0;
    std::uint32_t l_table = 0, m_table = 0;

    std::span<PlannedRecord> records_of(const PlannedDirectory& d)
    {
        return std::span(records).subspan(d.first_record, d.end_record - d.first_record);
    }
    std::span<const PlannedRecord> records_of(const PlannedDirectory& d) const
    {
        return std::span(records).subspan(d.first_record, d.end_record - d.first_record);
    }
    std::string_view inline_system_use(const PlannedRecord& r) const
    {
        return std::string_view(system_use).substr(r.su_begin, r.su_split - r.su_begin);
    }
    std::string_view continuation(const PlannedRecord& r) const
    {
        return std::string_view(system_use).substr(r.su_split, r.su_end - r.su_split);
    }
};

class Planner {
public:
    Planner(const NewImage& image, std::uint64_t section_size) : image_(image), section_size_(section_size) {}

    // Steps `progress` once for each entry below the root.
    PlannedTree plan(Node& root, bool joliet, LayoutProgress& progress)
    {
        PlannedTree tree;
        tree.joliet = joliet;
        const auto less = [joliet](const auto& a, const auto& b) {
            return joliet ? ecma119::joliet_identifier_less(a->identifier, b->identifier)
                          : ecma119::iso_identifier_less(a->identifier, b->identifier);
        };
        // Breadth first: the directories found so far are the queue.
        const auto enter = [&tree](Node& dir) {
            if (tree.directories.size() >= limits::kMaxDirectoriesPerTree)
                throw ImageLibraryInvalidInput("An image can hold at most 65535 folders in each of its trees");
            dir.number = std::uint16_t(tree.directories.size() + 1);
            tree.directories.push_back({&dir, 0, 0});
        };
        tree.directories.reserve(image_.folder_count(joliet ? Tree::joliet : Tree::iso));
        enter(root);
        std::size_t record_count = 0;
        std::size_t name_bytes = 0;
        for (std::size_t next = 0; next < tree.directories.size(); ++next) {
            Node& dir = *tree.directories[next].node;
            // Entries mostly come in their order already.
            if (!std::is_sorted(dir.children.begin(), dir.children.end(), less))
                std::stable_sort(dir.children.begin(), dir.children.end(), less);
            record_count += 2;
            for (const auto& child : dir.children) {
                if (child->is_dir) enter(*child);
                record_count += child->is_dir ? 1 : sections_of(*child);
                name_bytes += child->rr_name.size();
            }
        }
        tree.records.reserve(record_count);
        if (!joliet && rock_ridge()) tree.system_use.reserve(record_count * kTypicalEntryBytes + name_bytes);
        for (auto& d : tree.directories) plan_records(tree, d, progress);
        for (const auto& d : tree.directories)
            tree.path_table_size += std::uint32_t(ecma119::path_table_record_size(d.node->parent ? d.node->identifier.size() : 1));
        return tree;
    }

private:
    // The Rock Ridge entries of a named record, but for its name.
    static constexpr std::size_t kTypicalEntryBytes =
        susp::kRrBytes + susp::kPxBytes + susp::kTfBytes + susp::kNmHeaderBytes;

    bool rock_ridge() const { return image_.has_rock_ridge(); }
    bool rr_entry() const { return *image_.options().rock_ridge == "1.09"; }

    std::uint64_t sections_of(const Node& file) const
    {
        return std::max<std::uint64_t>(1, (file.source->size + section_size_ - 1) / section_size_);
    }

    static std::uint32_t link_count(const Node& dir)
    {
        return 2 + std::uint32_t(std::count_if(dir.children.begin(), dir.children.end(), [](const auto& c) { return c->is_dir; }));
    }

    // Bytes of system use that a record with this identifier has room for.
    static std::size_t system_use_room(std::string_view identifier)
    {
        return ecma119::kMaxRecordBytes - ecma119::kRecordFixedBytes - ecma119::identifier_area(identifier.size());
    }

    // Appends the Rock Ridge entries of a record, in recording order. A name
    // too long for the record's `room` beside the other entries starts in
    // the record and goes on in its continuation area, so that readers that
    // skip continuation areas still show the start of the name.
    void append_rock_ridge_entries(std::string& out, const Node& node, bool dot_like, bool root_dot,
                                   std::size_t room) const
    {
        const std::size_t begin = out.size();
        if (root_dot) susp::append_sp_entry(out);
        const bool named = !dot_like;
        if (rr_entry()) susp::append_rr_entry(out, std::uint8_t(susp::kRrPx | susp::kRrTf | (named ? susp::kRrNm : 0)));
        if (node.is_dir) susp::append_px_entry(out, kDirMode, link_count(node));
        else susp::append_px_entry(out, kFileMode, 1);
        susp::append_tf_entry(out, node.time, node.time, node.time);
        if (named) {
            const std::size_t before_name = out.size();
            susp::append_nm_entries(out, node.rr_name);
            if (out.size() - begin > room) {
                out.resize(before_name);
                const std::size_t used = before_name - begin + susp::kCeBytes + susp::kNmHeaderBytes;
                susp::append_nm_entries(out, node.rr_name, room > used ? room - used : 0);
            }
        }
        if (root_dot) susp::append_er_rrip_entry(out);
    }

    // Gives a record of a tree with Rock Ridge its entries for `node`,
    // appended to the tree's system use.
    void add_rock_ridge(PlannedTree& tree, PlannedRecord& r, const Node& node, bool dot_like, bool root_dot) const
    {
        if (tree.joliet || !rock_ridge()) return;
        const std::size_t begin = tree.system_use.size();
        append_rock_ridge_entries(tree.system_use, node, dot_like, root_dot, system_use_room(r.identifier));
        fit(r, tree.system_use, begin);
    }

    // Gives a record the entries from `begin` to the end of the tree's system
    // use: as many as fit inline beside a continuation entry stay inline, the
    // rest go to the record's continuation area.
    static void fit(PlannedRecord& r, const std::string& system_use, std::size_t begin)
    {
        const std::size_t room = system_use_room(r.identifier);
        const std::size_t end = system_use.size();
        r.su_begin = begin;
        r.su_end = end;
        r.su_split = end;
        if (end - begin <= room) return;
        std::size_t split = begin;
        while (split < end) {
            const std::size_t length = susp::entry_length(system_use.data() + split);
            if (split - begin + length + susp::kCeBytes > room) break;
            split += length;
        }
        r.su_split = split;
    }

    PlannedRecord directory_record(PlannedTree& tree, const Node& target, std::string_view identifier, bool dot_like,
                                   bool root_dot) const
    {
        PlannedRecord r;
        r.identifier = identifier;
        r.flags = ecma119::kDirectory;
        r.directory = &target;
        r.time = target.time;
        add_rock_ridge(tree, r, target, dot_like, root_dot);
        return r;
    }

    void plan_records(PlannedTree& tree, PlannedDirectory& d, LayoutProgress& progress) const
    {
        const Node& dir = *d.node;
        const Node& parent = dir.parent ? *dir.parent : dir;
        d.first_record = tree.records.size();
        tree.records.push_back(directory_record(tree, dir, ecma119::kDotIdentifier, true, !dir.parent));
        tree.records.push_back(directory_record(tree, parent, ecma119::kDotDotIdentifier, true, false));
        for (const auto& child : dir.children) {
            progress.step();
            if (child->is_dir) {
                tree.records.push_back(directory_record(tree, *child, child->identifier, false, false));
                continue;
            }
            // Every section of a file carries the same entries.
            PlannedRecord r;
            r.identifier = child->identifier;
            r.source = child->source;
            r.time = child->time;
            add_rock_ridge(tree, r, *child, false, false);
            const std::uint64_t size = child->source->size;
            const std::uint64_t sections = sections_of(*child);
            for (std::uint64_t k = 0; k < sections; ++k) {
                r.section_offset = k * section_size_;
                r.length = std::uint32_t(std::min<std::uint64_t>(section_size_, size - r.section_offset));
                r.flags = k + 1 < sections ? ecma119::kMultiExtent : 0;
                tree.records.push_back(r);
            }
        }
        d.end_record = tree.records.size();
        // Records never cross a sector.
        std::uint32_t offset = 0;
        for (auto& r : tree.records_of(d)) {
            const auto size = std::uint32_t(r.size());
            if (offset % kSector + size > kSector) offset = (offset / kSector + 1) * kSector;
            r.offset = offset;
            offset += size;
        }
        d.node->size = std::max<std::uint32_t>(1, sectors_for(offset)) * kSector;
    }

    const NewImage& image_;
    std::uint64_t section_size_;
};

// ------------------------------------------------------------ encoding --
std::uint32_t record_extent(const PlannedRecord& r)
{
    if (r.directory) return r.directory->sector;
    if (r.source->size == 0) return 0;
    return r.source->first_sector + std::uint32_t(r.section_offset / kSector);
}

void encode_directory(std::uint8_t* out, const PlannedTree& t, const PlannedDirectory& d, std::uint32_t ce_first_sector,
                      std::string& scratch, LayoutProgress& progress)
{
    for (const auto& r : t.records_of(d)) {
        progress.step();
        ecma119::RecordFields f;
        f.extent = record_extent(r);
        f.data_length = r.directory ? r.directory->size : r.length;
        f.time = r.time;
        f.flags = r.flags;
        f.identifier = r.identifier;
        f.system_use = t.inline_system_use(r);
        if (r.continued()) {
            scratch.assign(f.system_use);
            susp::append_ce_entry(scratch, ce_first_sector + r.ce_block, r.ce_offset, std::uint32_t(r.continuation_size()));
            f.system_use = scratch;
        }
        ecma119::encode_record(out + r.offset, f);
    }
}

void encode_path_tables(std::uint8_t* l, std::uint8_t* m, const PlannedTree& t)
{
    std::size_t at = 0;
    for (const auto& d : t.directories) {
        const Node& n = *d.node;
        const std::string_view id = n.parent ? std::string_view(n.identifier) : ecma119::kDotIdentifier;
        const std::uint16_t parent = n.parent ? n.parent->number : 1;
        ecma119::encode_path_table_record(l + at, id, n.sector, parent, false);
        ecma119::encode_path_table_record(m + at, id, n.sector, parent, true);
        at += ecma119::path_table_record_size(id.size());
    }
}

std::array<std::uint8_t, ecma119::kRootRecordBytes> root_record(const Node& root, std::int64_t time)
{
    std::array<std::uint8_t, ecma119::kRootRecordBytes> out{};
    ecma119::RecordFields f;
    f.extent = root.sector;
    f.data_length = root.size;
    f.time = time;
    f.flags = ecma119::kDirectory;
    f.identifier = ecma119::kDotIdentifier;
    ecma119::encode_record(out.data(), f);
    return out;
}

// A descriptor text field in UCS-2: the recorded bytes read as UTF-8, spaces
// trimmed, cut on a character boundary and padded with U+0020.
std::string ucs2_field(std::string_view recorded, std::size_t width)
{
    while (!recorded.empty() && (recorded.back() == ' ' || recorded.back() == '\0')) recorded.remove_suffix(1);
    auto cps = text::decode_utf8(recorded);
    // A field cut inside its last character loses that character only.
    for (int cut = 1; !cps && cut <= 3 && std::size_t(cut) <= recorded.size(); ++cut)
        cps = text::decode_utf8(recorded.substr(0, recorded.size() - std::size_t(cut)));
    if (!cps) {
        cps.emplace();
        cps->reserve(recorded.size());
        for (const char c : recorded) cps->push_back(char32_t(static_cast<unsigned char>(c)));
    }
    std::string out;
    out.reserve(width);
    for (const char32_t c : *cps) {
        const std::string unit = text::encode_utf16be(std::u32string_view(&c, 1));
        if (out.size() + unit.size() > width) break;
        out += unit;
    }
    while (out.size() + 2 <= width) out.append("\0 ", 2);
    out.resize(width, ' ');
    return out;
}

// Opens a source for the write and makes sure it is still what was added.
// `sparse` tells whether the file has fewer blocks than its size needs.
// A source that has become a FIFO or a device is never waited on.
int open_source(const SourceFile& s, bool& sparse)
{
    const RegularFile file = open_regular_file(s.path);
    if (file.error != 0)
        throw system_failure<ImageLibraryInvalidInput>(
            Access::reading, "The file " + s.path + " added to the image can no longer be read", file.error);
    if (file.not_regular || std::uint64_t(file.status.st_size) != s.size) {
        if (file.fd >= 0) ::close(file.fd);
        throw ImageLibraryInvalidInput("The file " + s.path + " changed since it was added to the image (it had " +
                                       std::to_string(s.size) + " bytes); add it again");
    }
    sparse = std::uint64_t(file.status.st_blocks) * 512 < s.size;
    return file.fd;
}

// Files that one transfer takes: a run of small files that lie one after
// the other in the image, read into one buffer and written with one call
// (fewer calls, and the threads seldom wait for each other's writes), or
// one larger file on its own.
struct Batch {
    std::size_t first = 0, end = 0;  // into the sources
    bool together = false;
};

constexpr std::uint64_t kBatchBytes = 1U << 20;
constexpr std::uint64_t kSmallFile = 64U << 10;

std::vector<Batch> batches_of(const StableVector<SourceFile>& sources)
{
    std::vector<Batch> batches;
    std::uint64_t bytes = 0;  // of the open batch of small files
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const std::uint64_t room = std::uint64_t(sectors_for(sources[i].size)) * kSector;
        if (sources[i].size >= kSmallFile) {
            batches.push_back({i, i + 1, false});
            bytes = 0;
            continue;
        }
        if (batches.empty() || !batches.back().together || bytes + room > kBatchBytes) {
            batches.push_back({i, i, true});
            bytes = 0;
        }
        batches.back().end = i + 1;
        bytes += room;
    }
    return batches;
}

// Writes a run of small files, laid out one after the other, in one call.
// Half the work of each file counts once it is read, the rest once the run
// is written: reading is the slow part where the sources are not cached,
// writing where the disk is slow.
void write_together(const StableVector<SourceFile>& sources, const Batch& batch, int out_fd,
                    const CopyPacer& pacer)
{
    std::uint32_t first_sector = 0, end_sector = 0;
    std::uint64_t work = 0;
    for (std::size_t i = batch.first; i < batch.end; ++i) {
        const SourceFile& s = sources[i];
        if (s.size == 0) continue;
        if (end_sector == 0) first_sector = s.first_sector;
        end_sector = s.first_sector + sectors_for(s.size);
        work += s.size + kWriteFileWork;
    }
    if (work == 0) return;
    std::uint64_t counted = 0;
    const auto count = [&pacer, &counted](std::uint64_t done) {
        counted += done;
        if (pacer.advanced) pacer.advanced(done);
    };
    thread_local std::vector<std::uint8_t> buffer;
    const std::size_t span = std::size_t(end_sector - first_sector) * kSector;
    buffer.assign(span, 0);
    for (std::size_t i = batch.first; i < batch.end; ++i) {
        const SourceFile& s = sources[i];
        if (s.size == 0) continue;
        poll(pacer);
        std::uint8_t* const at = buffer.data() + std::size_t(s.first_sector - first_sector) * kSector;
        if (s.image_data) {
            s.image_data->read_into(at);
        } else {
            bool sparse = false;
            const FdCloser fd{open_source(s, sparse)};
            naming_failures(s.path, {}, [&] { read_source_exactly(fd.fd, 0, at, std::size_t(s.size)); });
        }
        count((s.size + kWriteFileWork) / 2);
    }
    write_all(out_fd, buffer.data(), span, std::uint64_t(first_sector) * kSector);
    count(work - counted);
}

// The work of reaching the files with data among sources [first, end):
// kWriteFileWork each.
std::uint64_t file_work(const StableVector<SourceFile>& sources, std::size_t first, std::size_t end)
{
    std::uint64_t files = 0;
    for (std::size_t i = first; i < end; ++i) files += sources[i].size > 0 ? 1 : 0;
    return files * kWriteFileWork;
}

// The entries of a tree, its root included.
std::uint64_t entries_of(const Node& root)
{
    std::uint64_t count = 1;
    for (const Node* child : root.children) count += entries_of(*child);
    return count;
}

// The work of the write after its layout: the file data and its files.
std::uint64_t data_work(const StableVector<SourceFile>& sources)
{
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < sources.size(); ++i) bytes += sources[i].size;
    return bytes + file_work(sources, 0, sources.size());
}

// The UDF tree of a new image, built from its UDF names.
struct UdfEntries {
    StableVector<udf::WriteEntry> entries;
    udf::WriteEntry* build(const Node& n, std::vector<std::pair<udf::WriteEntry*, const SourceFile*>>& files,
                           LayoutProgress& progress)
    {
        progress.step();
        udf::WriteEntry& e = entries.emplace_back();
        e.name = n.parent ? n.identifier : std::string();
        e.is_dir = n.is_dir;
        e.length = n.source ? n.source->size : 0;
        e.mtime = n.time;
        if (n.source) files.emplace_back(&e, n.source);
        std::vector<const Node*> kids(n.children.begin(), n.children.end());
        std::sort(kids.begin(), kids.end(), [](const Node* a, const Node* b) { return a->identifier < b->identifier; });
        e.children.reserve(kids.size());
        for (const Node* c : kids) e.children.push_back(build(*c, files, progress));
        return &e;
    }
};

}  // namespace

void write_image(NewImage& image, const std::string& path, std::uint64_t section_size, const TransferControl& control)
{
    using Pass = LayoutProgress::Pass;
    const std::int64_t now = image.now();
    const bool level4 = image.options().interchange_level >= 4;
    const std::uint64_t iso_entry_count = entries_of(image.iso_root());
    const std::uint64_t joliet_entry_count = image.joliet_root() ? entries_of(*image.joliet_root()) : 0;
    const std::uint64_t udf_entry_count = image.udf_root() ? entries_of(*image.udf_root()) : 0;
    const std::uint64_t all_entry_count = iso_entry_count + joliet_entry_count + udf_entry_count;
    LayoutProgress layout(control, all_entry_count, data_work(image.sources()));

    Planner planner(image, section_size);
    PlannedTree iso;
    layout.run(Pass::lay_out, iso_entry_count, iso_entry_count,
               [&] { iso = planner.plan(image.mutable_iso_root(), false, layout); });
    std::optional<PlannedTree> joliet;
    if (Node* j = image.mutable_joliet_root())
        layout.run(Pass::lay_out, joliet_entry_count, joliet_entry_count,
                   [&] { joliet = planner.plan(*j, true, layout); });

    // UDF: its tree is known before the layout, so is the room it needs.
    UdfEntries udf_entries;
    std::vector<std::pair<udf::WriteEntry*, const SourceFile*>> udf_files;
    std::unique_ptr<udf::BridgeWriter> bridge;
    if (const Node* u = image.udf_root()) {
        layout.run(Pass::lay_out, udf_entry_count, udf_entry_count, [&] {
            udf_files.reserve(image.sources().size());
            udf::WriteEntry* root = udf_entries.build(*u, udf_files, layout);
            udf::BridgeWriter::Options o;
            std::string vid = image.pvd().volume_identifier;
            while (!vid.empty() && vid.back() == ' ') vid.pop_back();
            o.volume_identifier = vid;
            o.recording_time = now;
            bridge = std::make_unique<udf::BridgeWriter>(*root, o);
        });
    }

    // ---- sectors, in writing order
    std::uint32_t next = ecma119::kFirstDescriptorSector;
    const std::uint32_t pvd_sector = next++;
    const std::uint32_t evd_sector = level4 ? next++ : 0;
    const std::uint32_t svd_sector = joliet ? next++ : 0;
    const std::uint32_t terminator_sector = next++;
    udf::BridgeWriter::Placement udf_place;
    if (bridge) {
        udf_place.vrs_sector = next;
        next = udf::BridgeWriter::kFirstFreeSector;
        udf_place.partition_start = next;
    }
    for (PlannedTree* t : {&iso, joliet ? &*joliet : nullptr}) {
        if (!t) continue;
        const std::uint32_t n = std::max<std::uint32_t>(1, sectors_for(t->path_table_size));
        t->l_table = next;
        t->m_table = next + n;
        next += 2 * n;
    }
    const auto place_directories = [&next](PlannedTree& t) {
        for (auto& d : t.directories) {
            d.node->sector = next;
            next += d.node->size / kSector;
        }
    };
    // The ISO directories, then their continuation areas, then the Joliet
    // directories: readers that go through the image front to back (libarchive)
    // skip Rock Ridge entries in an area that lies behind the Joliet tree.
    place_directories(iso);
    // Continuation areas, packed so that none crosses a sector.
    const std::uint32_t ce_first = next;
    std::uint32_t ce_block = 0, ce_offset = 0;
    for (auto& r : iso.records) {
        if (!r.continued()) continue;
        if (ce_offset + r.continuation_size() > kSector) {
            ++ce_block;
            ce_offset = 0;
        }
        r.ce_block = ce_block;
        r.ce_offset = ce_offset;
        ce_offset += std::uint32_t(r.continuation_size());
    }
    if (ce_offset > 0 || ce_block > 0) next += ce_block + 1;
    if (joliet) place_directories(*joliet);
    // The UDF metadata right before the file data: 7-Zip measures a UDF volume
    // by its structures and data, and takes what follows them for a tail.
    if (bridge) {
        udf_place.metadata_sector = next;
        next += bridge->metadata_sectors();
    }
    const std::uint32_t data_start = next;
    StableVector<SourceFile>& sources = image.mutable_sources();
    for (std::size_t i = 0; i < sources.size(); ++i) {
        SourceFile& s = sources[i];
        if (next + std::uint64_t(sectors_for(s.size)) > 0xFFFFFFF0ULL) throw ImageLibraryInvalidInput("The image would be too large");
        s.first_sector = s.size ? next : 0;
        next += sectors_for(s.size);
    }
    if (bridge) {
        for (auto& [entry, source] : udf_files) entry->data_sector = source->first_sector;
        udf_place.last_sector = next++;
    }
    const std::uint32_t total_sectors = next;

    // ---- metadata: everything before the file data, built in memory
    MetadataArea meta(data_start);
    const auto at = [&](std::uint32_t sector, std::size_t bytes = kSector) { return meta.at(sector, bytes); };

    ecma119::VolumeDescriptor pvd;
    const PrimaryVolumeDescriptor& p = image.pvd();
    pvd.system_identifier = p.system_identifier;
    pvd.volume_identifier = p.volume_identifier;
    pvd.volume_set_identifier = p.volume_set_identifier;
    pvd.publisher_identifier = p.publisher_identifier.text;
    pvd.preparer_identifier = p.preparer_identifier.text;
    pvd.application_identifier = p.application_identifier.text;
    pvd.space_size = total_sectors;
    pvd.path_table_size = iso.path_table_size;
    pvd.l_path_table = iso.l_table;
    pvd.m_path_table = iso.m_table;
    pvd.root_record = root_record(image.iso_root(), now);
    pvd.time = now;
    ecma119::encode_volume_descriptor(at(pvd_sector), pvd);
    if (joliet) {
        ecma119::VolumeDescriptor svd;
        svd.type = ecma119::kSupplementary;
        svd.escape_sequences = ecma119::joliet_escapes(*image.options().joliet);
        svd.system_identifier = ucs2_field(pvd.system_identifier, 32);
        svd.volume_identifier = ucs2_field(pvd.volume_identifier, 32);
        svd.volume_set_identifier = ucs2_field(pvd.volume_set_identifier, 128);
        svd.publisher_identifier = ucs2_field(pvd.publisher_identifier, 128);
        svd.preparer_identifier = ucs2_field(pvd.preparer_identifier, 128);
        svd.application_identifier = ucs2_field(pvd.application_identifier, 128);
        svd.copyright_file = svd.abstract_file = svd.bibliographic_file = ucs2_field("", 37);
        svd.space_size = pvd.space_size;
        svd.logical_block_size = pvd.logical_block_size;
        svd.path_table_size = joliet->path_table_size;
        svd.l_path_table = joliet->l_table;
        svd.m_path_table = joliet->m_table;
        svd.root_record = root_record(*image.joliet_root(), now);
        svd.time = pvd.time;
        ecma119::encode_volume_descriptor(at(svd_sector), svd);
    }
    if (level4) {
        // The primary descriptor once more, as version 2; it is not needed after this.
        ecma119::VolumeDescriptor evd = std::move(pvd);
        evd.type = ecma119::kSupplementary;
        evd.version = 2;
        evd.file_structure_version = 2;
        ecma119::encode_volume_descriptor(at(evd_sector), evd);
    }
    ecma119::encode_terminator(at(terminator_sector));

    std::string system_use;  // of a record with a continuation area
    for (const PlannedTree* t : {&iso, joliet ? &*joliet : nullptr}) {
        if (!t) continue;
        layout.run(Pass::encode, t->joliet ? joliet_entry_count : iso_entry_count, t->records.size(), [&] {
            encode_path_tables(at(t->l_table, t->path_table_size), at(t->m_table, t->path_table_size), *t);
            for (const auto& d : t->directories)
                encode_directory(at(d.node->sector, d.node->size), *t, d, ce_first, system_use, layout);
        });
    }
    for (const auto& r : iso.records) {
        if (!r.continued()) continue;
        const std::string_view continuation = iso.continuation(r);
        std::memcpy(at(ce_first + r.ce_block, r.ce_offset + continuation.size()) + r.ce_offset, continuation.data(),
                    continuation.size());
    }

    // ---- the file
    OutputFile out(path, control);
    if (::ftruncate(out.fd(), off_t(std::uint64_t(total_sectors) * kSector)) != 0) out.fail("Cannot write", errno);
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> udf_tail;
    if (bridge) {
        layout.run(Pass::encode, udf_entry_count, bridge->metadata_sectors(), [&] {
            bridge->emit(udf_place, [&](std::uint32_t sector, const std::uint8_t* data, std::size_t length) {
                if (std::uint64_t(sector) * kSector + length <= meta.size()) meta.put(sector, data, length);
                else udf_tail.emplace_back(sector, std::vector<std::uint8_t>(data, data + length));
                layout.step(length / kSector);
            });
        });
    }
    // In pieces that each stand for at most kWriteReportEntries entries.
    const std::uint64_t meta_bytes = meta.bytes_to_write();
    const std::size_t piece = std::size_t(std::clamp<std::uint64_t>(
        meta_bytes * kWriteReportEntries / all_entry_count / kSector * kSector, kSector, kMaxMetadataPiece));
    layout.run(Pass::write, all_entry_count, meta_bytes,
               [&] { meta.write_to(out.fd(), piece, [&layout](std::uint64_t bytes) { layout.step(bytes); }); });

    // The file data, a few batches at a time, each at its planned place.
    const std::vector<Batch> batches = batches_of(sources);
    run_transfers(
        batches.size(),
        [&](std::size_t index, const CopyPacer& pacer) {
            const Batch& batch = batches[index];
            const SourceFile& s = sources[batch.first];
            if (batch.together) {
                write_together(sources, batch, out.fd(), pacer);
                return;
            }
            if (s.image_data) {
                s.image_data->write_at(out.fd(), std::uint64_t(s.first_sector) * kSector, pacer);
            } else {
                bool sparse = false;
                const FdCloser fd{open_source(s, sparse)};
                naming_failures(s.path, {}, [&] {
                    // The image file was made at its full length: a sparse source's holes stay holes.
                    const std::uint64_t place = std::uint64_t(s.first_sector) * kSector;
                    if (sparse) copy_range_keeping_holes(fd.fd, 0, s.size, out.fd(), place, pacer);
                    else copy_range(fd.fd, 0, s.size, out.fd(), place, pacer);
                });
            }
            if (pacer.advanced) pacer.advanced(file_work(sources, batch.first, batch.end));  // the one file
        },
        control, layout.work(), layout.total());
    for (const auto& [sector, bytes] : udf_tail) write_all(out.fd(), bytes.data(), bytes.size(), std::uint64_t(sector) * kSector);
    out.commit();
}

}  // namespace isolib
