// ISO 9660 files whose record places their data past the end of the image,
// read where the Joliet or UDF record of the same entry places it, where
// that can be told: the one file of the twin folder whose data no record of
// the folder leads to, that fits, of the same length and the same name, or
// else of a name that agrees as writers cut names. (A size past the end is
// read at the size another tree gives the same data start: size_read.)
#include "reader.h"

#include "image_limits.h"
#include "reader_internal.h"
#include "text.h"

#include <algorithm>
#include <unordered_set>

namespace isolib {

namespace {

// A name in plain_name_form without its extension and without the number
// or "_" a writer puts at the end of a name it cuts.
std::string stem_of(const std::string& form)
{
    std::string stem = form.substr(0, form.rfind('.'));
    while (!stem.empty() && ((stem.back() >= '0' && stem.back() <= '9') || stem.back() == '_')) stem.pop_back();
    return stem;
}

struct Candidate {
    std::uint64_t length = 0;
    std::string name;  // in plain_name_form, or its stem
    Extent extent;
};

bool before(const Candidate& c, std::uint64_t length, std::string_view name)
{
    return c.length != length ? c.length < length : std::string_view(c.name) < name;
}

// The candidates of `length` whose name is `name`.
std::span<const Candidate> named(const std::vector<Candidate>& sorted, std::uint64_t length, std::string_view name)
{
    const auto first = std::lower_bound(sorted.begin(), sorted.end(), name, [&](const Candidate& c, std::string_view n) {
        return before(c, length, n);
    });
    auto last = first;
    while (last != sorted.end() && last->length == length && last->name == name) ++last;
    return {first, last};
}

}  // namespace

// The files of one tree's twin folder that may hold the data an ISO 9660
// record places past the end: by length and plain name, and by length and
// stem (those with a stem), each sorted.
struct OpenedImage::PlacedCandidates {
    struct Side {
        std::vector<Candidate> by_name;
        std::vector<Candidate> by_stem;

        void add(std::uint64_t length, const std::string& name, Extent extent)
        {
            const std::string form = plain_name_form(name);
            std::string stem = stem_of(form);
            if (!stem.empty()) by_stem.push_back({length, std::move(stem), extent});
            by_name.push_back({length, form, extent});
        }
        void sort()
        {
            const auto order = [](const Candidate& a, const Candidate& b) { return before(a, b.length, b.name); };
            std::sort(by_name.begin(), by_name.end(), order);
            std::sort(by_stem.begin(), by_stem.end(), order);
        }
        // The one file of `length` of the name `form` (in plain_name_form);
        // where none is, the one whose name agrees: its stem the beginning
        // of the stem of `form`, or that the beginning of its.
        std::optional<Extent> alone(std::uint64_t length, const std::string& form) const
        {
            if (const std::span<const Candidate> same = named(by_name, length, form); !same.empty())
                return same.size() == 1 ? std::optional(same.front().extent) : std::nullopt;
            const std::string stem = stem_of(form);
            if (stem.empty()) return std::nullopt;
            // Those whose stem begins with this one, then those whose stem
            // this one begins with.
            const auto first = std::lower_bound(by_stem.begin(), by_stem.end(), stem, [&](const Candidate& c, const std::string& s) {
                return before(c, length, s);
            });
            const auto last = std::lower_bound(first, by_stem.end(), stem + '\x7f', [&](const Candidate& c, const std::string& s) {
                return before(c, length, s);
            });
            std::size_t count = std::size_t(last - first);
            std::optional<Extent> found = count == 1 ? std::optional(first->extent) : std::nullopt;
            for (std::size_t size = 1; size < stem.size() && count < 2; ++size) {
                const std::span<const Candidate> shorter = named(by_stem, length, std::string_view(stem).substr(0, size));
                count += shorter.size();
                if (shorter.size() == 1) found = shorter.front().extent;
            }
            return count == 1 ? found : std::nullopt;
        }
    };
    std::unordered_set<std::uint32_t> claimed;  // the data the folder's own records lead to
    std::optional<Side> joliet;
    std::optional<Side> udf;
};

OpenedImage::PlacedCandidates& OpenedImage::placed_candidates(Location folder)
{
    if (const auto kept = placed_candidates_.find(folder.sector); kept != placed_candidates_.end()) return *kept->second;
    auto candidates = std::make_shared<PlacedCandidates>();
    for (const Entry& e : directory(Hierarchy::iso, folder)->entries) {
        // (An empty file's record may name the sector of the next file's data.)
        if (e.record.kind != Record::Kind::file) continue;
        if (e.record.extent.length > 0) candidates->claimed.insert(e.record.extent.sector);
        for (const Extent& later : e.record.later_extents())
            if (later.length > 0) candidates->claimed.insert(later.sector);
    }
    return *placed_candidates_.emplace(folder.sector, std::move(candidates)).first->second;
}

std::optional<Extent> OpenedImage::placed_elsewhere(const Record& record, Location folder, std::string& where)
{
    if (record.length() == 0 || record.length() > UINT32_MAX || !record.later_extents().empty()) return std::nullopt;
    PlacedCandidates* candidates = nullptr;
    try {
        candidates = &placed_candidates(folder);
    } catch (const ImageLibraryInvalidInput&) {
        return std::nullopt;  // a damaged folder tells nothing
    }
    const auto free_and_whole = [&](std::uint64_t offset, std::uint64_t length) {
        return offset % limits::kSector == 0 && offset / limits::kSector <= UINT32_MAX &&
               !candidates->claimed.contains(std::uint32_t(offset / limits::kSector)) && file_->contains(offset, length);
    };
    // Each twin folder's files, gathered once; a damaged folder gives none.
    const auto gathered = [](std::optional<PlacedCandidates::Side>& side, const auto& gather) {
        if (side) return;
        side.emplace();
        try {
            gather(*side);
        } catch (const ImageLibraryInvalidInput&) {
            side.emplace();
        }
        side->sort();
    };
    gathered(candidates->joliet, [&](PlacedCandidates::Side& side) {
        const std::optional<Location> twin = joliet_twin(folder);
        if (!twin) return;
        for (const Entry& e : directory(Hierarchy::joliet, *twin)->entries) {
            const Record& r = e.record;
            if (r.kind == Record::Kind::file && r.later_extents().empty() && r.length() > 0 &&
                free_and_whole(std::uint64_t(r.extent.sector) * limits::kSector, r.length()))
                side.add(r.length(), recorded_name(r, Tree::joliet).text, r.extent);
        }
    });
    const std::string mine =
        plain_name_form(record.has_rr() ? record.rr_name() : path_names::without_version(record.identifier()));
    if (const std::optional<Extent> in_joliet = candidates->joliet->alone(record.length(), mine)) {
        where = "Joliet";
        return in_joliet;
    }
    gathered(candidates->udf, [&](PlacedCandidates::Side& side) {
        const std::optional<std::string> twin = udf_twin(folder);
        if (!twin) return;
        for (const RecordPtr& child : udf_->list_children(*twin)) {
            if (child->is_dotdot() || child->is_dir() || child->is_symlink() || child->is_special() ||
                child->data_length() == 0 || child->data_length() > UINT32_MAX)
                continue;
            try {
                const DataLayout layout = udf_->data_layout(*child, text::joined_path(*twin, child->name()));
                if (layout.runs.size() == 1 && layout.runs.front().kind == DataRun::Kind::image &&
                    free_and_whole(layout.runs.front().offset, layout.size))
                    side.add(layout.size, child->name(),
                             Extent{std::uint32_t(layout.runs.front().offset / limits::kSector),
                                    std::uint32_t(layout.size)});
            } catch (const ImageLibraryInvalidInput&) {
                // A file that cannot be laid out holds no one's data here.
            }
        }
    });
    if (const std::optional<Extent> in_udf = candidates->udf->alone(record.length(), mine)) {
        where = "UDF";
        return in_udf;
    }
    return std::nullopt;
}

}  // namespace isolib
