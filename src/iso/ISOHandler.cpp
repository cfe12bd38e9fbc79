#include "iso/ISOHandler.h"

#include <stdexcept>

#include "iso/ImageLibraryLoader.h"

namespace {
// Interchange level of every new image (the ISO_LEVEL setting).
constexpr int kIsoLevel = 4;
[[noreturn]] void not_yet() { throw std::runtime_error("not available yet"); }
}  // namespace

ISOHandler::ISOHandler() : iso_level(kIsoLevel), naming_handler(iso_level), iso_formats{ISOType::ISO9660}
{
    iso = ImageLibraryLoader::create();
}
ISOHandler::~ISOHandler() = default;

bool ISOHandler::is_opened() const { return iso && iso->initialized(); }
OpenIsoResult ISOHandler::open_iso(const QString&) { not_yet(); }
QList<ListingRecord> ISOHandler::_get_directory_contents(const QString&) { return {}; }
void ISOHandler::extract_files(const QStringList&, const QString&, const isolib::TransferControl&) { not_yet(); }
void ISOHandler::extract_files(const QString&, const QString&, const isolib::TransferControl&) { not_yet(); }
void ISOHandler::extract_to(const QString&, const QString&, const isolib::TransferControl&) { not_yet(); }
void ISOHandler::extract_file(const QString&, const QString&, const isolib::TransferControl&) { not_yet(); }
void ISOHandler::extract_directory(const QString&, const QString&, const isolib::TransferControl&) { not_yet(); }
void ISOHandler::set_iso_formats(const QList<ISOType>& formats) { iso_formats = formats; }
void ISOHandler::new_image(bool, bool, bool) { not_yet(); }
void ISOHandler::add_directory(const QString&, const QString&) { not_yet(); }
void ISOHandler::add_file(const QString&, const QString&) { not_yet(); }
void ISOHandler::_ensure_rr_parent_exists(const QString&) { not_yet(); }
void ISOHandler::_apply_iso_info() { not_yet(); }
void ISOHandler::save_iso(const QString&, const TreeNodeRecord&) { not_yet(); }
void ISOHandler::save_editing_iso(const QString&) { not_yet(); }
void ISOHandler::add_files_and_directories(const TreeNodeRecord&) { not_yet(); }
void ISOHandler::close() {}
std::optional<QVariantMap> ISOHandler::load_iso_info() { return std::nullopt; }
QString ISOHandler::_safe_decode(const std::string&) { return {}; }
ItemCounts ISOHandler::_count_items(const QList<ListingRecord>&) { return {}; }
isolib::RecordPtr ISOHandler::_get_record(const QString&) { return nullptr; }
ConflictCheckResult ISOHandler::check_conflicts(const QStringList&, const QString&) { return {}; }
QStringList ISOHandler::_check_directory_conflicts(const QString&, const QString&) { return {}; }
void ISOHandler::set_iso_info(const QVariantMap& info_dict) { iso_info.merge(info_dict); }
void ISOHandler::set_iso_info(const IsoInfoRecord& info) { iso_info = info; }
IsoInfoRecord& ISOHandler::get_iso_info() { return iso_info; }
void ISOHandler::update_iso_formats() {}
std::string ISOHandler::_pad_identifier(const QString&, int) { return {}; }
isolib::Tree ISOHandler::active_tree() const { return opened_tree_.value_or(isolib::Tree::iso); }
