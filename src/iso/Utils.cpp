/*
 * Maps an image format to fixed text, a lower-case key or a readable description, through two
 * separate switches, so a new enumerator needs a case in both.
 */
#include "iso/Utils.h"

QString ISOType::value() const
{
    switch (value_) {
    case ISO9660: return QStringLiteral("iso9660");
    case JOLIET: return QStringLiteral("joliet");
    case ROCK_RIDGE: return QStringLiteral("rock_ridge");
    case UDF: return QStringLiteral("udf");
    case HYBRID: return QStringLiteral("hybrid");
    }
    // Reached only by a value outside the enumerators, such as a cast integer; gives a null
    // string.
    return {};
}

QString ISOType::get_description(std::optional<ISOType> iso_type)
{
    // Must come first: dereferencing an empty optional below is undefined.
    if (!iso_type) return QStringLiteral("Unknown Format");
    switch (iso_type->value_) {
    case ISO9660: return QStringLiteral("Basic ISO9660 Format");
    case JOLIET: return QStringLiteral("Joliet Extension");
    case ROCK_RIDGE: return QStringLiteral("Rock Ridge Extension");
    case UDF: return QStringLiteral("Universal Disk Format");
    case HYBRID: return QStringLiteral("Hybrid Format (Multiple Formats Support)");
    }
    return QStringLiteral("Unknown Format");
}
