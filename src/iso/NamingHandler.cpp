// ISO 9660 and Joliet names of the entries of a new image.
//
// Lengths are counted in characters (code points), never in UTF-16 units.
//
// Every entry of an image is named here, on each build and each save, so the
// common case (an ASCII name in a folder named before) works on views of the
// path it is given and allocates little more than the names it returns.
#include "iso/Utils.h"

#include <charconv>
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

bool has_surrogates(QStringView text)
{
    for (const QChar c : text)
        if (c.isSurrogate()) return true;
    return false;
}

// A pair of surrogates is one character, and so is a lone surrogate.
qsizetype char_count(QStringView text)
{
    qsizetype pairs = 0;
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i].isHighSurrogate() && text[i + 1].isLowSurrogate()) {
            ++pairs;
            ++i;
        }
    }
    return text.size() - pairs;
}

bool is_ascii_text(QStringView text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 128) return false;
    }
    return true;
}

// Adds `name` to `names` unless it is there already; whether it was added.
bool inserted(QSet<QString>& names, const QString& name)
{
    const qsizetype before = names.size();
    names.insert(name);
    return names.size() != before;
}

// A QString over the characters of `view` without copying them, to look keys
// up with. It must never be stored: it would outlive the characters.
QString borrowed(QStringView view) { return QString::fromRawData(view.data(), view.size()); }

// The first n characters of text (all of it when it is shorter).
QString left_chars(const QString& text, qsizetype n)
{
    if (n <= 0) return {};
    if (!has_surrogates(text)) return text.left(n);
    const QList<char32_t> chars = chars_of(text);
    if (chars.size() <= n) return text;
    return from_chars(chars.first(n));
}

// Appends the first n characters of text (all of it when it is shorter).
void append_left_chars(QString& to, QStringView text, qsizetype n)
{
    if (n <= 0) return;
    if (has_surrogates(text)) to += left_chars(text.toString(), n);
    else to += text.first(qMin(n, text.size()));
}

// A name's extension runs from its last "." to the end, provided some
// character before that dot is not itself a dot; it keeps its dot.
struct NameParts {
    QStringView stem;
    QStringView extension;
};

NameParts split_name(QStringView name)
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
    return {name.first(dot), name.sliced(dot)};
}

// The d-character an ASCII character becomes: upper case, and "_" for
// anything outside A-Z, 0-9 and "_".
QChar d_character(char16_t c)
{
    const char16_t upper = (c >= 'a' && c <= 'z') ? char16_t(c - 'a' + 'A') : c;
    const bool allowed = (upper >= 'A' && upper <= 'Z') || (upper >= '0' && upper <= '9') || upper == '_';
    return QChar(allowed ? upper : char16_t('_'));
}

void append_d_characters(QString& to, QStringView ascii)
{
    for (const QChar c : ascii) to += d_character(c.unicode());
}

// Upper case, then every character outside A-Z, 0-9 and "_" becomes "_".
QString to_d_characters(QStringView text)
{
    if (is_ascii_text(text)) {
        QString result;
        result.reserve(text.size());
        append_d_characters(result, text);
        return result;
    }
    QList<char32_t> chars = chars_of(text.toString().toUpper());
    for (char32_t& c : chars) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!allowed) c = '_';
    }
    return from_chars(chars);
}

// The version separator, separators and control characters must never stand
// in a recorded ISO 9660 name.
bool is_forbidden_in_generated_name(char32_t c)
{
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    return control || c == ';' || c == '/' || c == '\\';
}

// A generated name takes the extension of a non-ASCII name as it is, upper
// case, with "_" for every forbidden character. Surrogates are read as
// characters, a lone one as U+FFFD.
QString generated_extension(QStringView extension)
{
    QString upper = extension.toString().toUpper();
    if (has_surrogates(upper)) {
        QList<char32_t> chars = chars_of(upper);
        for (char32_t& c : chars) {
            if (is_forbidden_in_generated_name(c)) c = '_';
        }
        return from_chars(chars);
    }
    for (QChar& c : upper) {
        if (is_forbidden_in_generated_name(c.unicode())) c = QLatin1Char('_');
    }
    return upper;
}

QString zero_padded(int number, int width)
{
    return QStringLiteral("%1").arg(number, width, 10, QLatin1Char('0'));
}

// The decimal digits of a number that is not negative.
struct Decimal {
    char digits[12];
    qsizetype size;
};

Decimal decimal_of(int number)
{
    Decimal decimal;
    decimal.size = std::to_chars(decimal.digits, decimal.digits + sizeof decimal.digits, number).ptr - decimal.digits;
    return decimal;
}

// Appends the digits with "0"s before them up to `width` characters.
void append_padded(QString& to, const Decimal& number, qsizetype width)
{
    for (qsizetype i = number.size; i < width; ++i) to += QLatin1Char('0');
    to += QLatin1String(number.digits, number.size);
}

void append_zero_padded(QString& to, int number, int width)
{
    if (number < 0) to += zero_padded(number, width);
    else append_padded(to, decimal_of(number), width);
}

// A path of plain names ("/a/b/c" or "a/b/c": no empty name and no "\") as
// the relative path "a/b/c"; nothing for any other path.
std::optional<QStringView> plain_relative_path(const QString& path)
{
    const qsizetype start = path.startsWith(QLatin1Char('/')) ? 1 : 0;
    if (start == path.size() || path.endsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\')) ||
        path.contains(QLatin1String("//")))
        return std::nullopt;
    return QStringView(path).sliced(start);
}

// Any other path as a relative path of plain names: "\" separates names as
// "/" does, and empty names go.
QString normalized_relative_path(const QString& path)
{
    QString normalized;
    normalized.reserve(path.size());
    qsizetype begin = 0;
    for (qsizetype i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != QLatin1Char('/') && path[i] != QLatin1Char('\\')) continue;
        if (i > begin) {
            if (!normalized.isEmpty()) normalized += QLatin1Char('/');
            normalized += QStringView(path).sliced(begin, i - begin);
        }
        begin = i + 1;
    }
    return normalized;
}

// How long the names of one tree may be, and how a name that is too long is
// shortened: a folder keeps its first characters and gets "_<n>", a file
// keeps its extension when it can. `number` is 1 for the first shortened
// name; higher ones make a clash unique.
struct NameLimit {
    qsizetype max_chars;    // characters a name may have at most
    qsizetype folder_keep;  // characters a shortened folder name keeps at most
    qsizetype (*file_keep)(qsizetype extension_chars);  // ... and a shortened file name's stem
    bool (*fits)(QStringView name);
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
    const QString extension = parts.extension.toString();
    const qsizetype extension_chars = char_count(extension);
    const QString suffix = QLatin1Char('_') + QString::number(number);
    const qsizetype keep = qMin(limit.file_keep(extension_chars), limit.max_chars - suffix.size() - extension_chars);
    // An extension too long to keep: the name is shortened like a folder's.
    if (keep < 0 || !limit.fits(suffix + extension)) return shorten_folder_name(element, number, limit);
    return fitted_stem(parts.stem.toString(), keep, suffix + extension, limit) + suffix + extension;
}

// The UTF-16 units of the version ";1" with which the image library records
// a Joliet file name that reading would otherwise change (one that ends in a
// version of its own, or in a "." after something other than dots).
qsizetype joliet_version_units(QStringView name)
{
    const qsizetype semicolon = name.lastIndexOf(QLatin1Char(';'));
    if (semicolon >= 0 && semicolon + 1 < name.size()) {
        bool digits = true;
        for (const QChar c : name.sliced(semicolon + 1)) digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (digits) return 2;
    }
    bool only_dots = true;
    for (const QChar c : name) only_dots = only_dots && c == QLatin1Char('.');
    return name.size() > 1 && name.endsWith(QLatin1Char('.')) && !only_dots ? 2 : 0;
}

// Joliet: at most 64 characters, and (readers cut beyond it, the image library
// refuses it) 103 UTF-16 units with the version the library may add, since
// characters outside the basic plane take two units each. A shortened folder
// keeps 60 characters, a file's stem 58 less its extension.
const NameLimit kJolietLimit{
    kJolietNameChars, 60,
    [](qsizetype extension_chars) -> qsizetype { return extension_chars <= 58 ? 58 - extension_chars : 62 - extension_chars; },
    [](QStringView name) {
        return name.size() <= kJolietNameChars ||
               (name.size() + joliet_version_units(name) <= kJolietNameUnits && char_count(name) <= kJolietNameChars);
    }};

// UDF: a name is recorded in at most 255 bytes, its compression byte
// included: one byte a character when every character is Latin-1, else two
// bytes a UTF-16 unit.
const NameLimit kUdfLimit{
    kUdfNameBytes - 1, kUdfNameBytes - 1,
    [](qsizetype extension_chars) -> qsizetype { return kUdfNameBytes - 1 - extension_chars; },
    [](QStringView name) {
        if (1 + 2 * name.size() <= kUdfNameBytes) return true;
        bool latin1 = true;
        for (const QChar c : name) latin1 = latin1 && c.unicode() <= 0xFF;
        return 1 + (latin1 ? name.size() : 2 * name.size()) <= kUdfNameBytes;
    }};

// The name of `element` in the folder `parent` of a tree whose names `limit`
// bounds; `current` is the element's own relative path. A name that had to
// be shortened, or that a shortened one has taken already, is made unique in
// its folder. `used_names` and `folders` remember what earlier calls gave.
QString fitted_name(const QString& parent, QStringView element, QStringView current, bool is_folder,
                    const NameLimit& limit, QMap<QString, QSet<QString>>& used_names, QMap<QString, QString>& folders)
{
    if (is_folder) {
        const auto known = folders.constFind(borrowed(current));
        if (known != folders.cend()) return known.value();
    }

    QSet<QString>& used = used_names[parent];
    QString name = element.toString();
    // A name that a shortened sibling has already taken is numbered too,
    // or the two would clash in the image.
    if (!limit.fits(element) || !inserted(used, name)) {
        const QString whole = name;
        const bool folder_rule = is_folder || !element.contains(QLatin1Char('.'));
        for (int number = 1;; ++number) {
            name = folder_rule ? shorten_folder_name(whole, number, limit) : shorten_file_name(whole, number, limit);
            if (!used.contains(name)) break;
        }
        used.insert(name);
    }
    if (is_folder) folders.insert(current.toString(), name);
    return name;
}

// The path ("/" first) of `path` in one tree, each name given by
// `name_of(parent, element, current, is_folder)`, `current` being the
// element's own relative path. `folder_paths` keeps the path each folder was
// given, so that the entries of one folder do not walk the names above it
// again; its keys are the `parent` their entries are named in.
template <typename NameOf>
QString tree_path(const QString& path, bool is_directory, QHash<QString, QString>& folder_paths, NameOf name_of)
{
    QString normalized;
    QStringView relative;
    if (const std::optional<QStringView> plain = plain_relative_path(path)) {
        relative = *plain;
    } else {
        normalized = normalized_relative_path(path);
        if (normalized.isEmpty()) return QStringLiteral("/");
        relative = normalized;
    }
    const qsizetype last_slash = relative.lastIndexOf(QLatin1Char('/'));
    const QStringView folder = last_slash < 0 ? QStringView() : relative.first(last_slash);

    auto mapped = folder_paths.constFind(borrowed(folder));
    if (mapped == folder_paths.cend()) {
        QString parent;
        QString mapped_path;
        for (qsizetype begin = 0; begin < folder.size();) {
            qsizetype end = folder.indexOf(QLatin1Char('/'), begin);
            if (end < 0) end = folder.size();
            const QStringView current = folder.first(end);
            mapped_path += QLatin1Char('/');
            mapped_path += name_of(parent, folder.sliced(begin, end - begin), current, true);
            parent = current.toString();
            begin = end + 1;
        }
        mapped = folder_paths.insert(folder.toString(), mapped_path);
    }
    const QString name = name_of(mapped.key(), relative.sliced(last_slash + 1), relative, is_directory);
    QString result;
    result.reserve(mapped.value().size() + 1 + name.size());
    result += mapped.value();
    result += QLatin1Char('/');
    result += name;
    return result;
}

// The path ("/" first) of `path` in a tree whose names `limit` bounds.
QString fitted_path(const QString& path, bool is_directory, const NameLimit& limit,
                    QMap<QString, QSet<QString>>& used_names, QMap<QString, QString>& folders,
                    QHash<QString, QString>& folder_paths)
{
    return tree_path(path, is_directory, folder_paths,
                     [&](const QString& parent, QStringView element, QStringView current, bool is_folder) {
                         return fitted_name(parent, element, current, is_folder, limit, used_names, folders);
                     });
}

// sanitize_filename() of an ASCII name, built in one go.
QString ascii_iso_name(QStringView filename, bool is_dir, int level)
{
    const NameParts parts = split_name(filename);
    // A name that ends in the dot of its extension has none.
    const QStringView extension = parts.extension.isEmpty() ? QStringView() : parts.extension.sliced(1);
    QStringView stem = parts.stem;
    QStringView kept_extension = extension;
    if (level == 1) {
        stem = stem.first(qMin(stem.size(), kLevel1NameChars));
        kept_extension = is_dir ? QStringView() : extension.first(qMin(extension.size(), kLevel1ExtensionChars));
    } else {
        const qsizetype limit = is_dir ? kFolderNameChars : kFileNameChars;
        const qsizetype extension_chars = extension.isEmpty() ? 0 : 1 + extension.size();
        if (stem.size() + extension_chars > limit) stem = stem.first(qMax<qsizetype>(0, limit - extension_chars));
    }
    QString name;
    name.reserve(stem.size() + 1 + kept_extension.size());
    append_d_characters(name, stem);
    if (!kept_extension.isEmpty()) {
        name += QLatin1Char('.');
        append_d_characters(name, kept_extension);
    }
    return name;
}

}  // namespace

NamingHandler::NamingHandler(int level_) : level(level_) {}

QString NamingHandler::sanitize_filename(const QString& filename, bool is_dir) const
{
    if (is_ascii(filename)) return ascii_iso_name(filename, is_dir, level);
    const NameParts parts = split_name(filename);
    QString name = to_d_characters(parts.stem);
    QString extension;
    if (!parts.extension.isEmpty()) {
        const QString sanitized = to_d_characters(parts.extension.sliced(1));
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
    QString name;
    name.reserve(prefix.size() + 3 + (is_dir ? 0 : original_ext.size()));
    name += prefix;
    append_zero_padded(name, number, 3);
    if (!is_dir) name += original_ext;
    return name;
}

QString NamingHandler::get_unique_name(const QString& parent_path, const QString& name, bool is_dir)
{
    return unique_name(parent_path, name, is_dir);
}

QString NamingHandler::unique_name(const QString& parent_path, QStringView name, bool is_dir)
{
    const QString base = is_ascii_text(name) ? ascii_iso_name(name, is_dir, level)
                                             : generate_non_ascii_name(is_dir, is_dir ? QString()
                                                                                      : generated_extension(
                                                                                            split_name(name).extension));

    QSet<QString>& used = used_names[parent_path];
    if (inserted(used, base)) return base;

    // A name taken already gets the first number that makes it unique:
    // "_<n>" at level 1, kept within 8 characters also past the ninth clash,
    // else "_<nn>" after at most 29 characters of a folder's name or 28 of a
    // file's stem.
    const NameParts parts = is_dir ? NameParts{base, {}} : split_name(base);
    QString candidate;
    for (int counter = 1;; ++counter) {
        const Decimal number = decimal_of(counter);
        const qsizetype keep = level == 1 ? qMax<qsizetype>(0, kLevel1NameChars - 1 - number.size) : is_dir ? 29 : 28;
        candidate.resize(0);
        append_left_chars(candidate, parts.stem, keep);
        candidate += QLatin1Char('_');
        append_padded(candidate, number, level == 1 ? 0 : 2);
        candidate += parts.extension;
        if (!used.contains(candidate)) break;
    }
    used.insert(candidate);
    return candidate;
}

QString NamingHandler::iso_name(const QString& parent, QStringView element, QStringView current, bool is_folder)
{
    const auto known = created_directories.constFind(borrowed(current));
    if (known != created_directories.cend()) return known.value();
    const QString name = unique_name(parent, element, is_folder);
    if (is_folder) created_directories.insert(current.toString(), name);
    return name;
}

QString NamingHandler::get_iso_path(const QString& rel_path, bool is_directory)
{
    // A path that ends in a separator names a folder.
    const bool folder = is_directory || rel_path.endsWith(QLatin1Char('/')) || rel_path.endsWith(QLatin1Char('\\'));
    return tree_path(rel_path, folder, iso_folder_paths_,
                     [this](const QString& parent, QStringView element, QStringView current, bool is_folder) {
                         return iso_name(parent, element, current, is_folder);
                     });
}

bool NamingHandler::is_ascii(const QString& s) { return is_ascii_text(s); }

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

bool NamingHandler::fits_joliet(QStringView name) { return kJolietLimit.fits(name); }

bool NamingHandler::fits_udf(QStringView name) { return kUdfLimit.fits(name); }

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
