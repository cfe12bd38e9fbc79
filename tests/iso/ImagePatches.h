// Damage done by hand to images made at test time: where an image's
// folders and records lie, and single fields of them changed as a damaged
// image holds them.
#pragma once

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "IsoTestSupport.h"

namespace image_patches {

inline constexpr qsizetype kSector = 2048;
inline constexpr qsizetype kPrimaryDescriptor = 16 * kSector;

inline quint32 le32_at(const QByteArray& bytes, qsizetype at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData() + at);
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

// Writes `value` at `at` in both byte orders, as ISO 9660 records its
// numbers: little-endian, then big-endian.
inline void put_both32(QByteArray& bytes, qsizetype at, quint32 value)
{
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = char(value >> (8 * i));
        bytes[at + 7 - i] = char(value >> (8 * i));
    }
}

// Changes the image file `image` by `patch`.
inline void patch_image(const QString& image, const std::function<void(QByteArray& bytes)>& patch)
{
    QByteArray bytes = iso_test::read_file(image);
    patch(bytes);
    iso_test::write_file(image, bytes);
}

// The identifier a Joliet record gives the ASCII name `name`.
inline QByteArray joliet_identifier(const QByteArray& name)
{
    QByteArray identifier;
    for (const char c : name) identifier += QByteArray(1, '\0') + c;
    return identifier;
}

// The sector where the records of the root folder begin, as the primary
// volume descriptor's root record places it.
inline qsizetype primary_root_sector(const QByteArray& bytes) { return le32_at(bytes, kPrimaryDescriptor + 156 + 2); }

// Where the Joliet volume descriptor lies in the image; -1 where there is none.
inline qsizetype joliet_descriptor(const QByteArray& bytes)
{
    for (qsizetype descriptor = kPrimaryDescriptor + kSector; descriptor + kSector <= bytes.size(); descriptor += kSector) {
        if (bytes.mid(descriptor + 1, 5) != "CD001" || uchar(bytes[descriptor]) == 255) break;
        if (bytes[descriptor] == 2 && bytes.mid(descriptor + 88, 2) == "%/") return descriptor;
    }
    return -1;
}

// The same for the Joliet descriptor's root record; 0 where there is none.
inline qsizetype joliet_root_sector(const QByteArray& bytes)
{
    const qsizetype descriptor = joliet_descriptor(bytes);
    return descriptor < 0 ? 0 : le32_at(bytes, descriptor + 156 + 2);
}

// Where the Joliet record of the folder (`folder`) or file `name` (ASCII)
// lies (the path tables hold the same identifier as a folder's record); -1
// where none does.
inline qsizetype joliet_record(const QByteArray& bytes, const QByteArray& name, bool folder)
{
    const QByteArray identifier = char(2 * name.size()) + joliet_identifier(name);
    for (qsizetype at = bytes.indexOf(identifier); at >= 0; at = bytes.indexOf(identifier, at + 1)) {
        const qsizetype record = at - 32;
        if (record >= kPrimaryDescriptor && uchar(bytes[record]) >= 33 + identifier.size() - 1 &&
            bool(bytes[record + 25] & 0x02) == folder)
            return record;
    }
    return -1;
}

// The sector where the records of the Joliet folder `name` (ASCII) begin;
// 0 where no folder record names it.
inline qsizetype joliet_folder_sector(const QByteArray& bytes, const QByteArray& name)
{
    const qsizetype record = joliet_record(bytes, name, true);
    return record < 0 ? 0 : le32_at(bytes, record + 2);
}

// Where the first record after "." and ".." of the folder whose records
// begin at `sector` lies.
inline qsizetype first_named_record(const QByteArray& bytes, qsizetype sector)
{
    const qsizetype dotdot = sector * kSector + uchar(bytes[sector * kSector]);
    return dotdot + uchar(bytes[dotdot]);
}

// Where the record of `identifier` lies among the records of the first
// sector of the folder at `sector`; -1 where none has it.
inline qsizetype record_in_folder(const QByteArray& bytes, qsizetype sector, const QByteArray& identifier)
{
    for (qsizetype at = sector * kSector; at < (sector + 1) * kSector && bytes[at] != 0; at += uchar(bytes[at]))
        if (bytes.mid(at + 32, 1 + identifier.size()) == char(identifier.size()) + identifier) return at;
    return -1;
}

// Sets the length byte of the first record after "." and ".." of the
// folder whose records begin at `sector`: below a record's fixed part it is
// cut short; longer than the record, it covers the records that follow.
inline void set_first_record_length(const QString& image, qsizetype sector, quint8 length)
{
    patch_image(image, [&](QByteArray& bytes) { bytes[first_named_record(bytes, sector)] = char(length); });
}

inline constexpr quint8 kCutShort = 20;  // a length below a record's fixed part

// Cuts the first record after "." and ".." of the ISO 9660 folder `name` short.
inline void cut_iso_record_short(const QString& image, const QByteArray& name)
{
    const qsizetype sector = iso_test::iso_folder_sector(iso_test::read_file(image), name);
    ASSERT_GT(sector, 0) << "no folder " << name.toStdString();
    set_first_record_length(image, sector, kCutShort);
}

// The same in the root folder, as the primary volume descriptor's root
// record places it.
inline void cut_root_record_short(const QString& image)
{
    set_first_record_length(image, primary_root_sector(iso_test::read_file(image)), kCutShort);
}

// The same in the Joliet folder `name` (ASCII).
inline void cut_joliet_record_short(const QString& image, const QByteArray& name)
{
    const qsizetype sector = joliet_folder_sector(iso_test::read_file(image), name);
    ASSERT_GT(sector, 0) << "no Joliet folder " << name.toStdString();
    set_first_record_length(image, sector, kCutShort);
}

// Damages the root record of the volume descriptor at `descriptor` (a
// byte offset): `what` is "cleared" (its length byte 0), "not a folder" or
// "no records" (its data length 0). Where `path_table` is false, the
// descriptor's path tables are taken away too, so that nothing leads to the
// root folder.
inline void damage_root_record(QByteArray& bytes, qsizetype descriptor, const QString& what, bool path_table)
{
    const qsizetype root = descriptor + 156;
    if (what == "cleared") bytes[root] = 0;
    else if (what == "not a folder") bytes[root + 25] = char(bytes[root + 25] & ~0x02);
    else if (what == "no records") put_both32(bytes, root + 10, 0);
    else FAIL() << "unknown damage " << what.toStdString();
    if (!path_table) bytes.replace(descriptor + 140, 16, QByteArray(16, '\0'));
}

// The same for the primary volume descriptor's (sector 16).
inline void damage_primary_root(const QString& image, const QString& what, bool path_table)
{
    QByteArray bytes = iso_test::read_file(image);
    ASSERT_EQ(bytes.mid(kPrimaryDescriptor, 6), QByteArray("\x01" "CD001", 6)) << "no primary descriptor at sector 16";
    damage_root_record(bytes, kPrimaryDescriptor, what, path_table);
    iso_test::write_file(image, bytes);
}

// Makes the first record of both path tables of the primary volume
// descriptor (the record of the root folder) lead to the folder whose
// records begin at `sector`.
inline void lead_path_tables_to(QByteArray& bytes, quint32 sector)
{
    const qsizetype l_table = le32_at(bytes, kPrimaryDescriptor + 140) * kSector;
    const auto* m = reinterpret_cast<const unsigned char*>(bytes.constData() + kPrimaryDescriptor + 148);
    const qsizetype m_table = (qsizetype(m[0]) << 24 | m[1] << 16 | m[2] << 8 | m[3]) * kSector;
    for (int i = 0; i < 4; ++i) {
        bytes[l_table + 2 + i] = char(sector >> (8 * i));
        bytes[m_table + 5 - i] = char(sector >> (8 * i));
    }
}

// Changes the ISO 9660 record of `identifier` ("B.DAT;1", "SUB") in the
// image: `patch` gets the image's bytes and where the record starts.
template <class Patch>
void patch_iso_record(const QString& image, const QByteArray& identifier, const Patch& patch)
{
    QByteArray bytes = iso_test::read_file(image);
    const qsizetype at = bytes.indexOf(char(identifier.size()) + identifier);
    ASSERT_GT(at, 32) << "no record " << identifier.toStdString();
    patch(bytes, at - 32);
    iso_test::write_file(image, bytes);
}

}  // namespace image_patches
