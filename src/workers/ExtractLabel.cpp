/*
 * Keeps the entry named last and the highest done count, and gives a text only if neither would
 * fall.
 */
#include "workers/ExtractLabel.h"

#include <algorithm>

bool ExtractLabel::moves_to(int entry, int done)
{
    // Equal values pass, so writing() may follow turn() for the same entry. After done(4) the
    // count is 5, and a late turn(4) is refused.
    if (entry < entry_ || done < done_) return false;
    entry_ = entry;
    done_ = done;
    return true;
}

std::optional<QString> ExtractLabel::turn(int entry, const QString& name)
{
    if (!moves_to(entry, entry)) return std::nullopt;
    return turn_text(name);
}

std::optional<QString> ExtractLabel::writing(int entry, const QString& name)
{
    if (!moves_to(entry, entry)) return std::nullopt;
    return writing_text(entry, total_, name);
}

QString ExtractLabel::turn_text(const QString& name) { return QStringLiteral("Extracting ") + name + QStringLiteral("..."); }

QString ExtractLabel::writing_text(int done, int total, const QString& name)
{
    return QStringLiteral("Extracting items: (") + QString::number(done) + QLatin1Char('/') + QString::number(total) +
           QStringLiteral(")\nCurrent item: ") + name;
}

// Entry indexes start at 0, so finishing entry 4 makes five done.
std::optional<QString> ExtractLabel::done(int entry)
{
    // It names no entry: the one named stays.
    if (!moves_to(std::max(entry, entry_), entry + 1)) return std::nullopt;
    return QStringLiteral("Extracting files (%1/%2)").arg(entry + 1).arg(total_);
}
