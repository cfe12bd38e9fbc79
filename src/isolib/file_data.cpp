/*
 * Hands out one file's data from its layout, whose runs lie in the image, in the layout's held
 * bytes, or nowhere (holes). copy_to and write_at both go through copy, the first at the
 * descriptor's file offset, the second at a given one; read_into fills memory instead. Compressed
 * data takes another path in all three: inflate fetches stored bytes through read_stored and
 * passes the content to a sink, with a null pointer for zeros.
 */
#include "file_data.h"

#include "damage.h"
#include "image_file.h"

#include <algorithm>
#include <cstring>

namespace isolib {

ImageFileData::ImageFileData(std::shared_ptr<const ImageFile> image, DataLayout layout)
    : image_(std::move(image)), layout_(std::move(layout))
{
    // For compressed data this differs from layout_.size, which is the length of the content.
    for (const DataRun& run : layout_.runs) stored_size_ += run.length;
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
    if (layout_.compression) {
        std::uint8_t* at = buffer;
        inflate(
            [&](const std::uint8_t* data, std::size_t length) {
                if (data) std::memcpy(at, data, length);
                else std::memset(at, 0, length);
                at += length;
            },
            {});
        return;
    }
    std::uint64_t at = 0;
    // Holes are passed over, so the caller's buffer must already hold zeros there. Only the
    // compressed branch above fills in zeros itself.
    for (const DataRun& run : layout_.runs) {
        if (run.kind == DataRun::Kind::image) image_->read_at(run.offset, buffer + at, std::size_t(run.length));
        else if (run.kind == DataRun::Kind::held)
            std::memcpy(buffer + at, layout_.held.data() + run.offset, std::size_t(run.length));
        at += run.length;
    }
}

void ImageFileData::copy(int out_fd, std::optional<std::uint64_t> offset, const CopyPacer& pacer) const
{
    if (layout_.compression) {
        inflate(
            [&](const std::uint8_t* data, std::size_t length) {
                if (data) write_all(out_fd, data, length, offset);
                else if (!offset) skip_zeros(out_fd, length);  // at an offset, the file reads as zeros there
                if (offset) *offset += length;
                if (pacer.advanced) pacer.advanced(length);
            },
            pacer);
        return;
    }
    for (const DataRun& run : layout_.runs) {
        switch (run.kind) {
        case DataRun::Kind::image:
            image_->copy_to(run.offset, run.length, out_fd, pacer, offset);
            break;
        case DataRun::Kind::hole:
            // Never written: a hole, not gigabytes of zeros.
            if (offset) {
                // Nothing is written for this hole, so the cancel flag is polled and progress
                // reported here.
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
        // The calls above take the offset by value. From offset 10000, an image run of 2048 and a
        // hole of 1000 put the next run at 13048.
        if (offset) *offset += run.length;
    }
}

void ImageFileData::check_compressed_start() const
{
    if (!layout_.compression) return;
    zisofs::check_start(
        *layout_.compression, stored_size_,
        [this](std::uint64_t offset, std::uint8_t* buffer, std::size_t length) { read_stored(offset, buffer, length); },
        layout_.path);
}

// Dereferences the compression mark, so callers must first test that it is set.
void ImageFileData::inflate(const zisofs::ContentSink& sink, const CopyPacer& pacer) const
{
    zisofs::inflate(
        *layout_.compression, stored_size_,
        [this](std::uint64_t offset, std::uint8_t* buffer, std::size_t length) { read_stored(offset, buffer, length); },
        sink, [&pacer] { poll(pacer); }, layout_.path);
}

void ImageFileData::read_stored(std::uint64_t offset, std::uint8_t* buffer, std::size_t length) const
{
    std::uint64_t run_start = 0;
    for (const DataRun& run : layout_.runs) {
        if (length == 0) return;
        const std::uint64_t run_end = run_start + run.length;
        if (offset < run_end) {
            // offset cannot lie before run_start here: earlier runs either ended at or before it,
            // or were read to their end, which moved offset there. With runs of 100 and 50 bytes,
            // 20 bytes from offset 90 are 10 from the first run and 10 from the start of the
            // second.
            const std::uint64_t within = offset - run_start;
            const std::size_t n = std::size_t(std::min<std::uint64_t>(length, run.length - within));
            if (run.kind == DataRun::Kind::image) image_->read_at(run.offset + within, buffer, n);
            else if (run.kind == DataRun::Kind::held) std::memcpy(buffer, layout_.held.data() + run.offset + within, n);
            else std::memset(buffer, 0, n);
            buffer += n;
            offset += n;
            length -= n;
        }
        run_start = run_end;
    }
    // The runs ended before the request was filled.
    if (length > 0) damaged("the data of " + layout_.path + " is cut short");
}

}  // namespace isolib
