// A fixed set of SVG documents looked up by key, kept in the order in which
// it was written.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <initializer_list>

class IconSet {
public:
    struct Entry {
        QString key;
        QString svg;
    };

    IconSet(std::initializer_list<Entry> entries) : entries_(entries) {}

    // The document of `key`; an empty text when the set has none.
    QString value(const QString& key) const;
    bool contains(const QString& key) const;
    // The keys in the set's order.
    QStringList keys() const;
    qsizetype size() const { return entries_.size(); }

private:
    const Entry* find(const QString& key) const;

    QList<Entry> entries_;
};
