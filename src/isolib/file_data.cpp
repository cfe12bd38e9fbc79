#include "file_data.h"

#include "image_file.h"

#include <cstring>

namespace isolib {

ImageFileData::ImageFileData(std::shared_ptr<const ImageFile> image, DataLayout layout)
    : image_(std::move(image)), layout_(std::move(layout))
{
}

void ImageFileData::copy_to(int out_fd, const TransferControl& control) const
{
    std::uint64_t done = 0;
    CopyPacer pacer;
    pacer.cancel = control.cancel;
    if (control.progress)
        pacer.advanced = [&](std::uint64_t bytes) {
            done += bytes;
            control.progress(done, layout_.size);
        };
    naming_failures({}, control.destination, [&] { copy(out_fd, std::nullopt, pacer); });
}

void ImageFileData::write_at(int out_fd, std::uint64_t offset, const CopyPacer& pacer) const
{
    copy(out_fd, offset, pacer);
}

void ImageFileData::read_into(std::uint8_t* buffer) const
{
    std::uint64_t at = 0;
    for (const DataRun& run : layout_.runs) {
        if (run.kind == DataRun::Kind::image) image_->read_at(run.offset, buffer + at, std::size_t(run.length));
        else if (run.kind == DataRun::Kind::held)
            std::memcpy(buffer + at, layout_.held.data() + run.offset, std::size_t(run.length));
        at += run.length;
    }
}

void ImageFileData::copy(int out_fd, std::optional<std::uint64_t> offset, const CopyPacer& pacer) const
{
    for (const DataRun& run : layout_.runs) {
        switch (run.kind) {
        case DataRun::Kind::image:
            image_->copy_to(run.offset, run.length, out_fd, pacer, offset);
            break;
        case DataRun::Kind::hole:
            // Never written: a hole, not gigabytes of zeros.
            if (offset) {
                poll(pacer);
                if (pacer.advanced) pacer.advanced(run.length);
            } else {
                skip_zeros(out_fd, run.length, pacer);
            }
            break;
        case DataRun::Kind::held:
            write_all(out_fd, layout_.held.data() + run.offset, std::size_t(run.length), offset);
            if (pacer.advanced) pacer.advanced(run.length);
            break;
        }
        if (offset) *offset += run.length;
    }
}

}  // namespace isolib
