// Where the data of each file entry of an extraction comes from: a file of
// the opened image, looked up once as the run starts, or a local file added
// from disk; its size, and the filling of its file.
#pragma once

#include <QList>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "iso/DiskFacts.h"
#include "iso/ISOHandler.h"
#include "iso/PendingFile.h"
#include "workers/WorkerRecords.h"

class ExtractSources {
public:
    // `items` must outlive this.
    ExtractSources(const QList<ExtractItemInfo>& items, std::shared_ptr<ISOHandler> iso_handler);

    // Looks up the data of every file entry, until `stop` is set. An entry
    // whose data cannot be looked up fails at its turn.
    void look_up(const std::atomic<bool>& stop);
    // The bytes of each entry's file in list order: 0 for a folder, and for
    // a file whose size is not known.
    std::vector<std::uint64_t> sizes() const;
    // The size of the file of the entry at `index` when it may be filled
    // ahead of its turn: its data was found, and a copy from disk, which
    // cannot be stopped half-way, is small enough for a stop never to wait
    // for it.
    std::optional<std::uint64_t> size_ahead(int index) const;
    // Whether the data of the image file of the entry at `index` was found.
    bool found(int index) const { return images_.at(std::size_t(index)).has_value(); }

    // Fills the file of the entry at `index` (found, or added from disk) for
    // its `destination` in the open folder `folder`; any thread may call it.
    // `control`, `advanced` and `disk` as prepare_image_file() and
    // prepare_local_copy() take them.
    safe_files::PendingFile fill(int index, int folder, const QString& destination,
                                 const isolib::TransferControl& control,
                                 const std::function<void(std::uint64_t)>& advanced, safe_files::DiskFacts* disk) const;

private:
    const QList<ExtractItemInfo>& items_;
    const std::shared_ptr<ISOHandler> iso_handler_;
    std::vector<std::optional<ImageFileSource>> images_;  // by entry index
    std::vector<std::optional<std::uint64_t>> sizes_;     // by entry index; none where not known
};
