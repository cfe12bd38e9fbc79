// The image handler's state: construction, volume information, formats and
// closing. Opening, building, extraction and the conflict check live in the
// ISOHandler*.cpp files beside this one.
#include "iso/ISOHandler.h"

#include "iso/EntryNames.h"
#include "iso/HandlerSupport.h"
#include "iso/ImageLibraryLoader.h"
#include "app/Predefined.h"

using handler_support::logger;

ISOHandler::ISOHandler() : iso(nullptr), iso_level(Predefined::ISO_LEVEL), naming_handler(iso_level), iso_formats{ISOType::ISO9660}
{
    iso = ImageLibraryLoader::create();
}

ISOHandler::~ISOHandler() = default;

// A null `iso` counts as not opened, since close() drops the library object.
bool ISOHandler::is_opened() const { return iso && iso->initialized(); }

isolib::Tree ISOHandler::active_tree() const
{
    // A tree picked by use_tree() wins over the flags. Without one, has_udf and has_joliet set and
    // has_rr clear give UDF.
    return opened_tree_ ? *opened_tree_ : handler_support::tree_from_flags(has_udf, has_joliet, has_rr, has_iso9660);
}

void ISOHandler::use_tree(isolib::Tree tree)
{
    if (!is_opened()) throw std::runtime_error("No image is open");
    // Asks the library object rather than the has_* flags, which set_iso_formats() can change with
    // no image open. The choice is stored only after the check, so a refused tree leaves the
    // earlier one in force.
    const bool present = (tree == isolib::Tree::iso && iso->has_iso9660()) || (tree == isolib::Tree::joliet && iso->has_joliet()) ||
                         (tree == isolib::Tree::rr && iso->has_rock_ridge()) ||
                         (tree == isolib::Tree::udf && iso->has_udf());
    if (!present)
        throw std::runtime_error(
            ("The image has no " + handler_support::tree_display_name(tree) + " tree").toStdString());
    opened_tree_ = tree;
}

void ISOHandler::set_iso_formats(const QList<ISOType>& formats)
{
    // has_iso9660 is not touched: a list without ISO9660 leaves that flag as it was.
    iso_formats = formats;
    has_joliet = formats.contains(ISOType::JOLIET);
    has_rr = formats.contains(ISOType::ROCK_RIDGE);
    has_udf = formats.contains(ISOType::UDF);
    iso_info.has_joliet = has_joliet;
    iso_info.has_udf = has_udf;
    iso_info.has_rock_ridge = has_rr;
}

void ISOHandler::update_iso_formats()
{
    // The reverse of set_iso_formats(): the flags decide the list. Its order is not the order of
    // preference that trees_from_flags() keeps.
    iso_formats.clear();
    if (has_joliet) iso_formats.append(ISOType::JOLIET);
    if (has_udf) iso_formats.append(ISOType::UDF);
    if (has_rr) iso_formats.append(ISOType::ROCK_RIDGE);
    if (has_iso9660) iso_formats.append(ISOType::ISO9660);
}

void ISOHandler::set_iso_info(const QVariantMap& info_dict) { iso_info.merge(info_dict); }

void ISOHandler::set_iso_info(const IsoInfoRecord& info) { iso_info.merge(info.to_map()); }

IsoInfoRecord& ISOHandler::get_iso_info() { return iso_info; }

std::optional<QVariantMap> ISOHandler::load_iso_info()
{
    if (!iso) return std::nullopt;
    try {
        const isolib::PrimaryVolumeDescriptor& pvd = iso->pvd();
        // Filled as a copy and assigned at the end, so an exception halfway leaves iso_info
        // unchanged; fields not read here keep their earlier values.
        IsoInfoRecord read = iso_info;
        read.system_identifier = _safe_decode(pvd.system_identifier);
        read.volume_identifier = _safe_decode(pvd.volume_identifier);
        read.space_size = pvd.space_size;
        read.logical_block_size = pvd.logical_block_size();
        read.volume_set_identifier = _safe_decode(pvd.volume_set_identifier);
        read.publisher_identifier = _safe_decode(pvd.publisher_identifier.text);
        read.preparer_identifier = _safe_decode(pvd.preparer_identifier.text);
        read.application_identifier = _safe_decode(pvd.application_identifier.text);
        read.has_rock_ridge = has_rr;
        read.has_joliet = has_joliet;
        read.has_udf = has_udf;
        read.has_iso9660 = has_iso9660;
        iso_info = read;
        return iso_info.to_map();
    } catch (...) {
        logger().error(QStringLiteral("Failed to load ISO info: ") + handler_support::current_error_text());
        // An empty map means the reading failed, while nullopt means there was no library object
        // to read from.
        return QVariantMap();
    }
}

QString ISOHandler::_safe_decode(const std::string& data)
{
    try {
        return entry_names::strip_unicode_space(entry_names::decode_utf8(data));
    } catch (...) {
        // Text that cannot be decoded becomes an empty string, so one bad identifier does not end
        // load_iso_info().
        return {};
    }
}

ItemCounts ISOHandler::_count_items(const QList<ListingRecord>& items)
{
    ItemCounts counts;
    for (const ListingRecord& item : items) {
        if (item.is_dir) {
            counts.dirs += 1;
            // The folder itself is counted above, its contents here: a folder holding two files
            // and an empty folder gives 2 files and 2 dirs.
            const ItemCounts inner = _count_items(item.children);
            counts.files += inner.files;
            counts.dirs += inner.dirs;
        } else {
            counts.files += 1;
        }
    }
    return counts;
}

void ISOHandler::close()
{
    // A second call ends here, as `iso` is null after the first. The has_* flags and iso_info
    // outlive closing, so active_tree() then answers from the flags again.
    if (!iso) return;
    iso->close();
    iso.reset();
    opened_tree_.reset();
    listing_notes_.clear();
    kept_open_.reset();
}

std::string ISOHandler::_pad_identifier(const QString& text, int length)
{
    // A negative length becomes 0 instead of wrapping to a huge unsigned width.
    const std::size_t width = length > 0 ? std::size_t(length) : 0;
    std::string bytes = text.toUtf8().toStdString();
    // UTF-8 continuation bytes have the top bits 10. "aé" is 61 C3 A9: at width 2 the cut starts
    // on A9, steps back to C3 at index 1 and keeps only "a".
    if (bytes.size() > width) {
        // Cut before the character that would not fit whole.
        std::size_t cut = width;
        while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) --cut;
        bytes.resize(cut);
    }
    // Also fills the gap a shortened cut leaves, so the result is exactly `width` bytes.
    bytes.resize(width, ' ');
    return bytes;
}
