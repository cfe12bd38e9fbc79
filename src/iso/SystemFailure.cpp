#include "iso/SystemFailure.h"

#include "iso/EntryNames.h"

#include <cstring>

namespace safe_files {

void fail(const QString& what, const QString& path, int error)
{
    throw SystemError(QStringLiteral("%1 '%2': %3")
                          .arg(what, entry_names::printable(path), QString::fromLocal8Bit(std::strerror(error)))
                          .toStdString(),
                      error);
}

}  // namespace safe_files
