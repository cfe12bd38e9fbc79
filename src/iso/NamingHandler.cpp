#include "iso/Utils.h"

NamingHandler::NamingHandler(int level_) : level(level_) {}

QString NamingHandler::sanitize_filename(const QString& filename, bool) const { return filename; }
QString NamingHandler::generate_non_ascii_name(bool, const QString&) { return {}; }
QString NamingHandler::get_unique_name(const QString&, const QString& name, bool) { return name; }
QString NamingHandler::get_iso_path(const QString& rel_path, bool) { return rel_path; }
bool NamingHandler::is_ascii(const QString& s)
{
    for (const QChar c : s)
        if (c.unicode() >= 128) return false;
    return true;
}
void NamingHandler::record_created_directory(const QString&, const QString&) {}
QString NamingHandler::get_joliet_path(const QString& path, bool) { return path; }
void NamingHandler::reset()
{
    used_names.clear();
    non_ascii_counter.clear();
    created_directories.clear();
    used_joliet_names.clear();
    created_joliet_directories.clear();
}
