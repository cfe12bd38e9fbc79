/*
 * Copies a local file's bytes, permission bits and times into a pending file. The source is opened
 * and checked before prepare_file() is called, so an unreadable or non-regular one throws without
 * any target being prepared. The filling itself is a callback that prepare_file() gets together
 * with the control's temporary_file hook.
 */
#include "workers/LocalFileCopy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "iso/EntryNames.h"
#include "iso/FileDataCopy.h"
#include "iso/PathText.h"
#include "iso/SystemFailure.h"
#include "isolib/regular_file.h"

namespace {
[[noreturn]] void fail(const QString& text) { throw std::runtime_error(text.toStdString()); }
}  // namespace

safe_files::PendingFile prepare_local_copy(const QString& source, int parent, const QString& destination,
                                           const isolib::TransferControl& control,
                                           const std::function<void(std::uint64_t)>& advanced,
                                           safe_files::DiskFacts* disk)
{
    const QString shown_source = entry_names::printable(source);
    const isolib::RegularFile opened = isolib::open_regular_file(path_text::local_bytes(source));
    if (opened.error != 0)
        throw safe_files::SystemFailure(QStringLiteral("Cannot read ") + shown_source + QStringLiteral(": ") +
                                            QString::fromLocal8Bit(std::strerror(opened.error)),
                                        isolib::failure_kind(isolib::Access::reading, opened.error), opened.error);
    if (opened.not_regular) fail(QStringLiteral("Not a regular file: ") + shown_source);
    const safe_files::UniqueFd from(opened.fd);
    const struct stat& source_stat = opened.status;

    return safe_files::prepare_file(
        parent, destination,
        [&](int to) {
            // Reading starts at byte 0 wherever the descriptor stood, so a further run of this
            // callback would again copy the whole source. Of the mode only the permission bits
            // pass: 04755 becomes 0755.
            if (::lseek(from.get(), 0, SEEK_SET) != 0) fail(QStringLiteral("Cannot read ") + shown_source);
            const std::int64_t copied = safe_files::copy_file_data(from.get(), to, source, destination, advanced);
            // Set-user and set-group bits are not handed on, as on a replaced file.
            ::fchmod(to, source_stat.st_mode & 0777);
            // Set after the data, since writing would renew the modification time. futimens()
            // expects the access time first.
            const timespec times[2] = {source_stat.st_atim, source_stat.st_mtim};
            ::futimens(to, times);
            return copied;
        },
        control.temporary_file, disk);
}
