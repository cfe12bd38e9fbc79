// Opening an image and listing its whole tree.
#include "iso/ISOHandler.h"

#include "iso/EntryNames.h"
#include "iso/HandlerSupport.h"
#include "iso/PathText.h"

using handler_support::logger;

namespace {

const char* const kOpenFailureHead = "Failed to open ISO file:\n\n";
const char* const kOpenFailureTail =
    "\n\nPlease verify:\n- The file is a valid ISO image\n- You have read permissions\n- The file is not corrupted";

// One walk through the tree: the entries taken so far against the budget.
struct ListingWalk {
    isolib::ImageLibrary& library;
    isolib::Tree tree;
    qint64 entries = 0;
    bool over_budget = false;
};

QList<ListingRecord> list_folder(ListingWalk& walk, const QString& dir_path, int depth);

// The folder's records, or an error when the folder cannot be listed.
QList<ListingRecord> read_folder(ListingWalk& walk, const QString& dir_path, int depth)
{
    if (depth > handler_support::kMaxFolderDepth)
        throw std::runtime_error("folders nest deeper than " + std::to_string(handler_support::kMaxFolderDepth) +
                                 " levels");
    const std::vector<isolib::RecordPtr> children =
        walk.library.list_children({walk.tree, dir_path.toStdString()});

    QList<ListingRecord> result;
    result.reserve(qsizetype(children.size()));
    for (const isolib::RecordPtr& child : children) {
        if (walk.over_budget) break;
        if (!child || child->is_dot() || child->is_dotdot()) continue;
        const QString name = entry_names::decode_record_name(*child, walk.tree);
        const QString unsafe = entry_names::unsafe_name_reason(name);
        if (!unsafe.isEmpty()) {
            logger().warning(QStringLiteral("Skipped entry \"%1\" in %2: %3")
                                 .arg(entry_names::printable(name), dir_path, unsafe));
            continue;
        }
        if (++walk.entries > handler_support::kMaxWalkEntries) {
            walk.over_budget = true;
            throw std::runtime_error("the image holds more than " +
                                     std::to_string(handler_support::kMaxWalkEntries) + " entries");
        }
        ListingRecord record;
        record.name = name;
        record.is_dir = child->is_dir();
        record.path = path_text::join_image_path(dir_path, name);
        if (record.is_dir) record.children = list_folder(walk, record.path, depth + 1);
        else record.size = child->data_length();
        result.append(std::move(record));
    }
    return result;
}

QList<ListingRecord> list_folder(ListingWalk& walk, const QString& dir_path, int depth)
{
    if (walk.over_budget) return {};
    try {
        return read_folder(walk, dir_path, depth);
    } catch (...) {
        logger().error(QStringLiteral("Error reading directory ") + dir_path + QStringLiteral(": ") +
                       handler_support::current_error_text());
        return {};
    }
}

isolib::Tree tree_of_image(const isolib::ImageLibrary& library)
{
    return handler_support::tree_from_flags(library.has_udf(), library.has_joliet(), library.has_rock_ridge());
}

}  // namespace

OpenIsoResult ISOHandler::open_iso(const QString& file_path)
{
    try {
        if (!iso) throw std::runtime_error("The image handler has been closed");
        if (is_opened()) iso->close();
        opened_tree_.reset();
        iso->open(path_text::local_bytes(file_path));

        has_joliet = iso->has_joliet();
        has_rr = iso->has_rock_ridge();
        has_udf = iso->has_udf();
        opened_tree_ = tree_of_image(*iso);
        naming_handler.reset();

        const std::optional<QVariantMap> info = load_iso_info();
        if (info && info->isEmpty()) {
            // Nothing of the previous image's volume information may stay.
            IsoInfoRecord defaults;
            defaults.has_joliet = has_joliet;
            defaults.has_udf = has_udf;
            defaults.has_rock_ridge = has_rr;
            defaults.extra = iso_info.extra;
            iso_info = defaults;
        }

        OpenIsoResult result;
        result.entries = _get_directory_contents(QStringLiteral("/"));
        const ItemCounts counts = _count_items(result.entries);
        result.file_count = counts.files;
        result.dir_count = counts.dirs;
        return result;
    } catch (...) {
        throw std::runtime_error(kOpenFailureHead + handler_support::current_error_text().toStdString() +
                                 kOpenFailureTail);
    }
}

QList<ListingRecord> ISOHandler::_get_directory_contents(const QString& dir_path)
{
    if (!iso) {
        logger().error(QStringLiteral("Error reading directory ") + dir_path +
                       QStringLiteral(": The image handler has been closed"));
        return {};
    }
    ListingWalk walk{*iso, active_tree()};
    const int depth = int(dir_path.split(QLatin1Char('/'), Qt::SkipEmptyParts).size());
    return list_folder(walk, dir_path, depth);
}
