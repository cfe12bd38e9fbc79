#include "commands/NameRules.h"

#include <QRegularExpression>

namespace name_rules {

QString comparison_key(const QString& name)
{
    static const QRegularExpression version_suffix(QStringLiteral(";[0-9]+$"));
    QString key = name;
    key.remove(version_suffix);
    return key.toCaseFolded();
}

bool is_blank(const QString& name) { return name.trimmed().isEmpty(); }

}  // namespace name_rules
