// Image formats and the naming of entries in a new image.
#pragma once

#include <QHash>
#include <QMap>
#include <QMetaType>
#include <QSet>
#include <QString>

#include <optional>

#include "app/Predefined.h"  // OSType lives with the other settings

// The directory trees (formats) an image can carry. A list of formats is only
// ever asked whether it holds a member; order and repeats mean nothing.
class ISOType {
public:
    enum Value : int { ISO9660, JOLIET, ROCK_RIDGE, UDF, HYBRID };

    constexpr ISOType() = default;
    constexpr ISOType(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // "iso9660", "joliet", "rock_ridge", "udf", "hybrid".
    QString value() const;

    // The description text of a member; "Unknown Format" for anything else,
    // nullopt included.
    static QString get_description(std::optional<ISOType> iso_type);

private:
    Value value_ = ISO9660;
};

Q_DECLARE_METATYPE(ISOType)

// Makes the ISO 9660 and Joliet names of the entries of a new image from
// their document names. Each new image starts from a fresh state (reset()),
// so a second build of the same tree gives the same names.
class NamingHandler {
public:
    explicit NamingHandler(int level);

    // One name made to fit the level's character set and lengths.
    QString sanitize_filename(const QString& filename, bool is_dir = false) const;
    // DIR000, DIR001, ... or FILE000 + original_ext; uses up a number.
    QString generate_non_ascii_name(bool is_dir = false, const QString& original_ext = {});
    // The ISO 9660 name of `name` in the folder `parent_path` (relative path
    // of document names, "" for the root), unique in that folder.
    QString get_unique_name(const QString& parent_path, const QString& name, bool is_dir = false);
    // The ISO 9660 path ("/" first) of an image path made of document names.
    QString get_iso_path(const QString& rel_path, bool is_directory);
    static bool is_ascii(const QString& s);
    void record_created_directory(const QString& original_path, const QString& iso_path);
    // The Joliet path ("/" first): names of at most 64 characters; names that
    // had to be shortened, and names that a shortened one has taken already,
    // are made unique in their folder.
    QString get_joliet_path(const QString& path, bool is_directory = false);
    // The UDF path ("/" first): the names as they are, but for names too
    // long to be recorded (255 bytes), which are shortened as Joliet names
    // are and made unique in their folder.
    QString get_udf_path(const QString& path, bool is_directory = false);
    // Whether `name` fits the Joliet (UDF) tree as it is. Only a name that
    // does not fit is cut short, and only a cut-short name can take the name
    // of a sibling: a folder whose names all fit keeps every one.
    static bool fits_joliet(QStringView name);
    static bool fits_udf(QStringView name);

    // Forgets every name given so far: the start of a new image.
    void reset();

    int level;
    QMap<QString, QSet<QString>> used_names;     // folder relative path -> ISO names given there
    QMap<QString, int> non_ascii_counter;        // "DIR"/"FILE" -> next number
    QMap<QString, QString> created_directories;  // folder relative path -> its ISO name
    QMap<QString, QSet<QString>> used_joliet_names;     // folder relative path -> Joliet names given there
    QMap<QString, QString> created_joliet_directories;  // folder relative path -> its Joliet name
    QMap<QString, QSet<QString>> used_udf_names;     // folder relative path -> UDF names given there
    QMap<QString, QString> created_udf_directories;  // folder relative path -> its UDF name

private:
    // The ISO 9660 name of `element` in the folder `parent` (relative path);
    // `current` is the relative path of the element itself.
    QString iso_name(const QString& parent, QStringView element, QStringView current, bool is_folder);
    // get_unique_name() for a name that is a part of a longer text.
    QString unique_name(const QString& parent_path, QStringView name, bool is_dir);

    // Folder relative path -> the whole path it was given in one tree, so
    // that the entries of a folder do not walk the names above it again.
    QHash<QString, QString> iso_folder_paths_;
    QHash<QString, QString> joliet_folder_paths_;
    QHash<QString, QString> udf_folder_paths_;
};
