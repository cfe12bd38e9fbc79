// ISO 9660 and Joliet names of the entries of a new image.
//
// Lengths are counted in characters (code points), never in UTF-16 units.
#include "iso/Utils.h"

#include <QStringList>

#include <optional>

namespace {

constexpr qsizetype kLevel1NameChars = 8;
constexpr qsizetype kLevel1ExtensionChars = 3;
constexpr qsizetype kFolderNameChars = 31;
constexpr qsizetype kFileNameChars = 30;
constexpr qsizetype kJolietNameChars = 64;
constexpr qsizetype kJolietNameUnits = 103;
constexpr qsizetype kUdfNameBytes = 255;

QList<char32_t> chars_of(const QString& text)
{
    QList<char32_t> chars;
    chars.reserve(text.size());
    for (const char32_t c : text.toUcs4()) chars.append(c);
    return chars;
}

QString from_chars(const QList<char32_t>& chars)
{
    return QString::fromUcs4(chars.constData(), chars.size());
}

bool has_surrogates(const QString& text)
{
    for (const QChar c : text)
        if (c.isSurrogate()) return true;
    return false;
}

qsizetype char_count(const QString& text) { return has_surrogates(text) ? text.toUcs4().size() : text.size(); }

// The first n characters of text (all of it when it is shorter).
QString left_chars(const QString& text, qsizetype n)
{
    if (n <= 0) return {};
    if (!has_surrogates(text)) return text.left(n);
    const QList<char32_t> chars = chars_of(text);
    if (chars.size() <= n) return text;
    return from_chars(chars.first(n));
}

// A name's extension runs from its last "." to the end, provided some
// character before that dot is not itself a dot; it keeps its dot.
struct NameParts {
    QString stem;
    QString extension;
};

NameParts split_name(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0) return {name, {}};
    bool has_other_than_dots = false;
    for (qsizetype i = 0; i < dot; ++i) {
        if (name.at(i) != QLatin1Char('.')) {
            has_other_than_dots = true;
            break;
        }
    }
    if (!has_other_than_dots) return {name, {}};
    return {name.left(dot), name.mid(dot)};
}

// Upper case, then every character outside A-Z, 0-9 and "_" becomes "_".
QString to_d_characters(const QString& text)
{
    if (NamingHandler::is_ascii(text)) {
        QString result = text;
        for (QChar& c : result) {
            const char16_t u = c.unicode();
            const char16_t upper = (u >= 'a' && u <= 'z') ? char16_t(u - 'a' + 'A') : u;
            const bool allowed = (upper >= 'A' && upper <= 'Z') || (upper >= '0' && upper <= '9') || upper == '_';
            c = QChar(allowed ? upper : char16_t('_'));
        }
        return result;
    }
    QList<char32_t> chars = chars_of(text.toUpper());
    for (char32_t& c : chars) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!allowed) c = '_';
    }
    return from_chars(chars);
}

// A generated name takes the extension of a non-ASCII name as it is, upper
// case; characters that must never stand in a recorded ISO 9660 name (the
// version separator, separators and control characters) become "_".
QString without_forbidden_characters(const QString& extension)
{
    QList<char32_t> chars = chars_of(extension);
    for (char32_t& c : chars) {
        const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
        if (control || c == ';' || c == '/' || c == '\\') c = '_';
    }
    return from_chars(chars);
}

QString zero_padded(int number, int width)
{
    return QStringLiteral("%1").arg(number, width, 10, QLatin1Char('0'));
}

// "\" becomes "/", one leading "/" goes, and the path is split at every "/"
// (empty elements kept).
QStringList path_elements(const QString& path)
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (p.startsWith(QLatin1Char('/'))) p.remove(0, 1);
    return p.split(QLatin1Char('/'));
}

// A path of plain names ("/a/b/c" or "a/b/c", no empty name and no "\"),
// split into its folder ("a/b", "" for the root) and its last name without
// splitting it all; nothing for any other path, which the step-by-step way
// must take.
struct PlainPath {
    QString folder;
    QString name;
};

std::optional<PlainPath> plain_path(const QString& path)
{
    const qsizetype start = path.startsWith(QLatin1Char('/')) ? 1 : 0;
    if (start == path.size() || path.endsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\')) ||
        path.contains(QLatin1String("//")))
        return std::nullopt;
    const qsizetype last = path.lastIndexOf(QLatin1Char('/'));
    if (last < start) return PlainPath{QString(), path.mid(start)};
    return PlainPath{path.mid(start, last - start), path.mid(last + 1)};
}

QString join_relative(const QString& parent, const QString& element)
{
    return parent.isEmpty() ? element : parent + QLatin1Char('/') + element;
}

// How long the names of one tree may be, and how a name that is too long is
// shortened: a folder keeps its first characters and gets "_<n>", a file
// keeps its extension when it can. `number` is 1 for the first shortened
// name; higher ones make a clash unique.
struct NameLimit {
    qsizetype max_chars;    // characters a name may have at most
    qsizetype folder_keep;  // characters a shortened folder name keeps at most
    qsizetype (*file_keep)(qsizetype extension_chars);  // ... and a shortened file name's stem
    bool (*fits)(const QString& name);
};

// The first `keep` characters of `stem`, fewer when `rest` added to them
// would not fit.
QString fitted_stem(const QString& stem, qsizetype keep, const QString& rest, const NameLimit& limit)
{
    QString kept = left_chars(stem, keep);
    while (!kept.isEmpty() && !limit.fits(kept + rest)) kept = left_chars(kept, char_count(kept) - 1);
    return kept;
}

QString shorten_folder_name(const QString& element, int number, const NameLimit& limit)
{
    const QString suffix = QLatin1Char('_') + QString::number(number);
    return fitted_stem(element, qMin(limit.folder_keep, limit.max_chars - suffix.size()), suffix, limit) + suffix;
}

QString shorten_file_name(const QString& element, int number, const NameLimit& limit)
{
    const NameParts parts = split_name(element);
    const qsizetype extension_chars = char_count(parts.extension);
    const QString suffix = QLatin1Char('_') + QString::number(number);
    const qsizetype keep = qMin(limit.file_keep(extension_chars), limit.max_chars - suffix.size() - extension_chars);
    // An extension too long to keep: the name is shortened like a folder's.
    if (keep < 0 || !limit.fits(suffix + parts.extension)) return shorten_folder_name(element, number, limit);
    return fitted_stem(parts.stem, keep, suffix + parts.extension, limit) + suffix + parts.extension;
}

// Joliet: at most 64 characters, and (readers cut beyond it, the image library
// refuses it) 103 UTF-16 units, since characters outside the basic plane take
// two units each. A shortened folder keeps 60 characters, a file's stem 58
// less its extension.
const NameLimit kJolietLimit{
    kJolietNameChars, 60,
    [](qsizetype extension_chars) -> qsizetype { return extension_chars <= 58 ? 58 - extension_chars : 62 - extension_chars; },
    [](const QString& name) { return char_count(name) <= kJolietNameChars && name.size() <= kJolietNameUnits; }};

// UDF: a name is recorded in at most 255 bytes, its compression byte
// included: one byte a character when every character is Latin-1, else two
// bytes a UTF-16 unit.
const NameLimit kUdfLimit{
    kUdfNameBytes - 1, kUdfNameBytes - 1,
    [](qsizetype extension_chars) -> qsizetype { return kUdfNameBytes - 1 - extension_chars; },
    [](const QString& name) {
        bool latin1 = true;
        for (const QChar c : name) latin1 = latin1 && c.unicode() <= 0xFF;
        return 1 + (latin1 ? name.size() : 2 * name.size()) <= kUdfNameBytes;
    }};

// The name of `element` in the folder `parent` of a tree whose names `limit`
// bounds: a name that had to be shortened, or that a shortened one has
// taken already, is made unique in its folder. `used` and `folders`
// remember what earlier calls gave.
QString fitted_name(const QString& parent, const QString& element, bool is_folder, const NameLimit& limit,
                    QMap<QString, QSet<QString>>& used_names, QMap<QString, QString>& folders)
{
    const QString current = join_relative(parent, element);
    if (is_folder) {
        const auto known = folders.constFind(current);
        if (known != folders.cend()) return known.value();
    }

    QSet<QString>& used = used_names[parent];
    QString name = element;
    // A name that a shortened sibling has already taken is numbered too,
    // or the two would clash in the image.
    if (!limit.fits(element) || used.contains(element)) {
        const bool folder_rule = is_folder || !element.contains(QLatin1Char('.'));
        for (int number = 1;; ++number) {
            name = folder_rule ? shorten_folder_name(element, number, limit) : shorten_file_name(element, number, limit);
            if (!used.contains(name)) break;
        }
    }
    used.insert(name);
    if (is_folder) folders.insert(current, name);
    return name;
}

// The path ("/" first) of `path` in one tree, each name given by
// `name_of(parent, element, is_folder)`. `folder_paths` keeps the path each
// folder was given, so that the entries of one folder do not walk the names
// above it again.
template <typename NameOf>
QString tree_path(const QString& path, bool is_directory, QHash<QString, QString>& folder_paths, NameOf name_of)
{
    std::optional<PlainPath> plain = plain_path(path);
    if (!plain) {
        QStringList elements = path_elements(path);
        elements.removeAll(QString());
        if (elements.isEmpty()) return QStringLiteral("/");
        plain = PlainPath{elements.first(elements.size() - 1).join(QLatin1Char('/')), elements.last()};
    }
    auto mapped = folder_paths.constFind(plain->folder);
    if (mapped == folder_paths.cend()) {
        QString current;
        QString mapped_path;
        for (const QString& element : plain->folder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            mapped_path += QLatin1Char('/') + name_of(current, element, true);
            current = join_relative(current, element);
        }
        mapped = folder_paths.insert(plain->folder, mapped_path);
    }
    return mapped.value() + QLatin1Char('/') + name_of(plain->folder, plain->name, is_directory);
}

// The path ("/" first) of `path` in a tree whose names `limit` bounds.
QString fitted_path(const QString& path, bool is_directory, const NameLimit& limit,
                    QMap<QString, QSet<QString>>& used_names, QMap<QString, QString>& folders,
                    QHash<QString, QString>& folder_paths)
{
    return tree_path(path, is_directory, folder_paths,
                     [&](const QString& parent, const QString& element, bool is_folder) {
                         return fitted_name(parent, element, is_folder, limit, used_names, folders);
                     });
}

}  // namespace

NamingHandler::NamingHandler(int level_) : level(level_) {}

QString NamingHandler::sanitize_filename(const QString& filename, bool is_dir) const
{
    const NameParts parts = split_name(filename);
    QString name = to_d_characters(parts.stem);
    QString extension;
    if (!parts.extension.isEmpty()) {
        const QString sanitized = to_d_characters(parts.extension.mid(1));
        if (!sanitized.isEmpty()) extension = QLatin1Char('.') + sanitized;
    }

    if (level == 1) {
        name = left_chars(name, kLevel1NameChars);
        if (is_dir || extension.isEmpty()) return name;
        return name + QLatin1Char('.') + left_chars(extension.mid(1), kLevel1ExtensionChars);
    }

    const qsizetype limit = is_dir ? kFolderNameChars : kFileNameChars;
    const qsizetype extension_chars = char_count(extension);
    if (char_count(name) + extension_chars > limit) name = left_chars(name, limit - extension_chars);
    return name + extension;
}

QString NamingHandler::generate_non_ascii_name(bool is_dir, const QString& original_ext)
{
    const QString prefix = is_dir ? QStringLiteral("DIR") : QStringLiteral("FILE");
    const int number = non_ascii_counter.value(prefix, 0);
    non_ascii_counter.insert(prefix, number + 1);
    const QString name = prefix + zero_padded(number, 3);
    return is_dir ? name : name + original_ext;
}

QString NamingHandler::get_unique_name(const QString& parent_path, const QString& name, bool is_dir)
{
    const QString base = is_ascii(name)
                             ? sanitize_filename(name, is_dir)
                             : generate_non_ascii_name(is_dir, is_dir ? QString()
                                                                      : without_forbidden_characters(
                                                                            split_name(name).extension.toUpper()));

    QSet<QString>& used = used_names[parent_path];
    QString candidate = base;
    for (int counter = 1; used.contains(candidate); ++counter) {
        const QString number = level == 1 ? QString::number(counter) : zero_padded(counter, 2);
        if (level == 1) {
            // Keeps a numbered name within 8 characters, also past the ninth clash.
            const qsizetype keep = qMax<qsizetype>(0, kLevel1NameChars - 1 - number.size());
            if (is_dir) {
                candidate = left_chars(base, keep) + QLatin1Char('_') + number;
            } else {
                const NameParts parts = split_name(base);
                candidate = left_chars(parts.stem, keep) + QLatin1Char('_') + number + parts.extension;
            }
        } else if (is_dir) {
            candidate = left_chars(base, 29) + QLatin1Char('_') + number;
        } else {
            const NameParts parts = split_name(base);
            candidate = left_chars(parts.stem, 28) + QLatin1Char('_') + number + parts.extension;
        }
    }
    used.insert(candidate);
    return candidate;
}

QString NamingHandler::iso_name(const QString& parent, const QString& element, bool is_folder)
{
    const QString current = join_relative(parent, element);
    const auto known = created_directories.constFind(current);
    if (known != created_directories.cend()) return known.value();
    const QString name = get_unique_name(parent, element, is_folder);
    if (is_folder) created_directories.insert(current, name);
    return name;
}

QString NamingHandler::get_iso_path(const QString& rel_path, bool is_directory)
{
    // A path that ends in a separator names a folder.
    const bool folder = is_directory || rel_path.endsWith(QLatin1Char('/')) || rel_path.endsWith(QLatin1Char('\\'));
    return tree_path(rel_path, folder, iso_folder_paths_,
                     [this](const QString& parent, const QString& element, bool is_folder) {
                         return iso_name(parent, element, is_folder);
                     });
}

bool NamingHandler::is_ascii(const QString& s)
{
    for (const QChar c : s) {
        if (c.unicode() >= 128) return false;
    }
    return true;
}

void NamingHandler::record_created_directory(const QString& original_path, const QString& iso_path)
{
    const qsizetype slash = iso_path.lastIndexOf(QLatin1Char('/'));
    created_directories.insert(original_path, slash < 0 ? iso_path : iso_path.mid(slash + 1));
    iso_folder_paths_.clear();
}

QString NamingHandler::get_joliet_path(const QString& path, bool is_directory)
{
    return fitted_path(path, is_directory, kJolietLimit, used_joliet_names, created_joliet_directories,
                       joliet_folder_paths_);
}

QString NamingHandler::get_udf_path(const QString& path, bool is_directory)
{
    return fitted_path(path, is_directory, kUdfLimit, used_udf_names, created_udf_directories, udf_folder_paths_);
}

void NamingHandler::reset()
{
    used_names.clear();
    non_ascii_counter.clear();
    created_directories.clear();
    used_joliet_names.clear();
    created_joliet_directories.clear();
    used_udf_names.clear();
    created_udf_directories.clear();
    iso_folder_paths_.clear();
    joliet_folder_paths_.clear();
    udf_folder_paths_.clear();
}
