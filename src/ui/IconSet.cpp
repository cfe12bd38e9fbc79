/*
 * Finds SVG texts by key; value() and contains() both rest on the scan in find().
 */
#include "ui/IconSet.h"

#include <algorithm>

QString IconSet::value(const QString& key) const
{
    const Entry* entry = find(key);
    return entry ? entry->svg : QString();
}

bool IconSet::contains(const QString& key) const { return find(key) != nullptr; }

QStringList IconSet::keys() const
{
    QStringList keys;
    keys.reserve(entries_.size());
    for (const Entry& entry : entries_) keys << entry.key;
    return keys;
}

const IconSet::Entry* IconSet::find(const QString& key) const
{
    // Scans in stored order, so with duplicate keys the first wins. The result points into
    // entries_ and must not outlive the set.
    const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
    return found == entries_.end() ? nullptr : &*found;
}
