/*
 * Composes the descriptions that start-up logs from compiler macros, the loaded Qt library and
 * uname.
 */
#include "app/startup/RuntimeInfo.h"

#include <QtGlobal>

#include <sys/utsname.h>

namespace {

// Clang is tested first because it defines __GNUC__ too and would otherwise be reported as GCC.
QString compiler()
{
#if defined(__clang__)
    return QStringLiteral("Clang " __clang_version__);
#elif defined(__GNUC__)
    return QStringLiteral("GCC " __VERSION__);
#else
    return QStringLiteral("unknown compiler");
#endif
}

}  // namespace

QString runtime_description()
{
    return QStringLiteral("C++20 (%1), Qt %2").arg(compiler(), QString::fromLatin1(qVersion()));
}

QString system_description()
{
    utsname names{};
    if (uname(&names) != 0) return QStringLiteral("unknown");
    return QString::fromLocal8Bit(names.sysname) + QLatin1Char(' ') + QString::fromLocal8Bit(names.release);
}
