/*
 * Resolves each file entry to its data and size once, then fills files from what was found.
 * look_up() has to finish before the other calls begin: it writes the two lists without a lock,
 * and afterwards they are only read, which lets several threads fill at once. An entry it could
 * not resolve keeps empty slots.
 */
#include "workers/ExtractSources.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "iso/PathText.h"
#include "workers/LocalFileCopy.h"

namespace {
// The largest copy from disk filled ahead of its turn.
constexpr std::uintmax_t kLargestAddedFileAhead = 8U << 20;
}  // namespace

ExtractSources::ExtractSources(const QList<ExtractItemInfo>& items, std::shared_ptr<ISOHandler> iso_handler)
    : items_(items),
      iso_handler_(std::move(iso_handler)),
      images_(std::size_t(items.size())),
      sizes_(std::size_t(items.size()))
{
}

void ExtractSources::look_up(const std::atomic<bool>& stop)
{
    // A stop leaves the remaining entries without a size, as if their lookup had failed.
    for (qsizetype i = 0; i < items_.size() && !stop; ++i) {
        const ExtractItemInfo& item = items_.at(i);
        if (item.type != QLatin1String("file")) continue;
        if (item.is_added) {
            std::error_code unknown;
            const std::uintmax_t size =
                std::filesystem::file_size(std::filesystem::path(path_text::local_bytes(item.path)), unknown);
            if (!unknown) sizes_[std::size_t(i)] = size;
            continue;
        }
        if (!iso_handler_) continue;
        try {
            ImageFileSource source = iso_handler_->file_source(item.path);
            if (!source.data) continue;
            // The size is read before the next line moves the source away.
            sizes_[std::size_t(i)] = source.data->size();
            images_[std::size_t(i)] = std::move(source);
        } catch (...) {
            // its turn reports the failure
        }
    }
}

std::vector<std::uint64_t> ExtractSources::sizes() const
{
    std::vector<std::uint64_t> sizes;
    sizes.reserve(sizes_.size());
    for (const std::optional<std::uint64_t>& size : sizes_) sizes.push_back(size.value_or(0));
    return sizes;
}

std::optional<std::uint64_t> ExtractSources::size_ahead(int index) const
{
    const std::optional<std::uint64_t>& size = sizes_.at(std::size_t(index));
    // The limit on size holds for added files only: one of exactly 8 MiB may go ahead, one a byte
    // larger waits. An image file of any size may go ahead once it was found.
    if (!size || (items_.at(index).is_added ? *size > kLargestAddedFileAhead : !found(index))) return std::nullopt;
    return size;
}

safe_files::PendingFile ExtractSources::fill(int index, int folder, const QString& destination,
                                             const isolib::TransferControl& control,
                                             const std::function<void(std::uint64_t)>& advanced,
                                             safe_files::DiskFacts* disk) const
{
    const ExtractItemInfo& item = items_.at(index);
    if (item.is_added) return prepare_local_copy(item.path, folder, destination, control, advanced, disk);
    // The slot is dereferenced unchecked, so the caller makes sure of found() first. `advanced` is
    // not passed on here: the bytes of an image file are reported through `control`.
    return prepare_image_file(*images_.at(std::size_t(index)), folder, destination, control, disk);
}
