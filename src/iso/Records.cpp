/*
 * Converts the volume information between typed fields and a keyed map. to_map() lays the fixed
 * fields over a copy of extra, and merge() goes the other way, sorting each key into its field or
 * into extra. The key names are spelled out separately in keys(), to_map() and merge(), so a new
 * field has to be added to all three: a key that merge() does not know ends up in extra instead.
 */
#include "iso/Records.h"

const QStringList& IsoInfoRecord::keys()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QStringList names = {
        QStringLiteral("volume_identifier"),   QStringLiteral("publisher_identifier"),
        QStringLiteral("has_iso9660"),         QStringLiteral("has_joliet"),
        QStringLiteral("has_udf"),             QStringLiteral("has_rock_ridge"),
        QStringLiteral("system_identifier"),   QStringLiteral("volume_set_identifier"),
        QStringLiteral("preparer_identifier"), QStringLiteral("application_identifier"),
        QStringLiteral("space_size"),          QStringLiteral("logical_block_size"),
    };
    return names;
}

QVariantMap IsoInfoRecord::to_map() const
{
    // Starting from extra makes the fields win: insert() replaces the value of a key already
    // there.
    QVariantMap map = extra;
    map.insert(QStringLiteral("volume_identifier"), volume_identifier);
    map.insert(QStringLiteral("publisher_identifier"), publisher_identifier);
    map.insert(QStringLiteral("has_iso9660"), has_iso9660);
    map.insert(QStringLiteral("has_joliet"), has_joliet);
    map.insert(QStringLiteral("has_udf"), has_udf);
    map.insert(QStringLiteral("has_rock_ridge"), has_rock_ridge);
    map.insert(QStringLiteral("system_identifier"), system_identifier);
    map.insert(QStringLiteral("volume_set_identifier"), volume_set_identifier);
    map.insert(QStringLiteral("preparer_identifier"), preparer_identifier);
    map.insert(QStringLiteral("application_identifier"), application_identifier);
    map.insert(QStringLiteral("space_size"), space_size);
    map.insert(QStringLiteral("logical_block_size"), logical_block_size);
    return map;
}

void IsoInfoRecord::merge(const QVariantMap& values)
{
    // Keys match by exact case. A value that does not convert still overwrites the field: the text
    // "abc" for space_size gives 0, not the earlier number.
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const QString& key = it.key();
        const QVariant& value = it.value();
        if (key == QLatin1String("volume_identifier")) volume_identifier = value.toString();
        else if (key == QLatin1String("publisher_identifier")) publisher_identifier = value.toString();
        else if (key == QLatin1String("has_iso9660")) has_iso9660 = value.toBool();
        else if (key == QLatin1String("has_joliet")) has_joliet = value.toBool();
        else if (key == QLatin1String("has_udf")) has_udf = value.toBool();
        else if (key == QLatin1String("has_rock_ridge")) has_rock_ridge = value.toBool();
        else if (key == QLatin1String("system_identifier")) system_identifier = value.toString();
        else if (key == QLatin1String("volume_set_identifier")) volume_set_identifier = value.toString();
        else if (key == QLatin1String("preparer_identifier")) preparer_identifier = value.toString();
        else if (key == QLatin1String("application_identifier")) application_identifier = value.toString();
        else if (key == QLatin1String("space_size")) space_size = value.toLongLong();
        else if (key == QLatin1String("logical_block_size")) logical_block_size = value.toLongLong();
        else extra.insert(key, value);
    }
}
