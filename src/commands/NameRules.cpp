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

std::optional<QString> entry_name_problem(const QString& name)
{
    if (name.isEmpty()) return QStringLiteral("the name is empty");
    if (name == QLatin1String(".") || name == QLatin1String("..")) return QStringLiteral("'%1' names a folder itself").arg(name);
    if (name.contains(QLatin1Char('/'))) return QStringLiteral("it contains a forward slash (/)");
    if (name.contains(QLatin1Char('\\'))) return QStringLiteral("it contains a backslash (\\)");
    if (name.contains(QChar(u'\0'))) return QStringLiteral("it contains a NUL character");
    return std::nullopt;
}

bool is_blank(const QString& name) { return name.trimmed().isEmpty(); }

}  // namespace name_rules
