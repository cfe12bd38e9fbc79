#include "workers/ExtractLabel.h"

bool ExtractLabel::moves_to(int entry, int done)
{
    if (entry < entry_ || done < done_) return false;
    entry_ = entry;
    done_ = done;
    return true;
}

std::optional<QString> ExtractLabel::turn(int entry, const QString& name)
{
    if (!moves_to(entry, done_)) return std::nullopt;
    return QStringLiteral("Extracting ") + name + QStringLiteral("...");
}

std::optional<QString> ExtractLabel::writing(int entry, int done, const QString& name)
{
    if (!moves_to(entry, done)) return std::nullopt;
    return QStringLiteral("Extracting items: (") + QString::number(done) + QLatin1Char('/') + QString::number(total_) +
           QStringLiteral(")\nCurrent item: ") + name;
}

std::optional<QString> ExtractLabel::counted(int done)
{
    if (!moves_to(entry_, done)) return std::nullopt;
    return QStringLiteral("Extracting files (%1/%2)").arg(done).arg(total_);
}
