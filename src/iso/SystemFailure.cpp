#include "iso/SystemFailure.h"

#include "iso/EntryNames.h"

#include <cstring>
#include <stdexcept>

namespace safe_files {

void fail(const QString& what, const QString& path, int error)
{
    fail(what, path, QString::fromLocal8Bit(std::strerror(error)));
}

void fail(const QString& what, const QString& path, const QString& reason)
{
    throw std::runtime_error(
        QStringLiteral("%1 '%2': %3").arg(what, entry_names::printable(path), reason).toStdString());
}

}  // namespace safe_files
