#include "path_names.h"

#include "isolib/readable_utf8.h"
#include "text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace isolib::path_names {
namespace {

bool is_digits(std::string_view text)
{
    if (text.empty()) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// The identifier without a version (";" and digits at its end).
std::string_view without_version_number(std::string_view identifier)
{
    if (const std::size_t semicolon = identifier.rfind(';');
        semicolon != std::string_view::npos && is_digits(identifier.substr(semicolon + 1)))
        identifier = identifier.substr(0, semicolon);
    return identifier;
}

// The dot before an empty extension goes; dots alone are a name of their own.
std::string_view without_final_dot(std::string_view name)
{
    if (name.size() > 1 && name.back() == '.' && name.find_first_not_of('.') != std::string_view::npos)
        name.remove_suffix(1);
    return name;
}

// Whether no name in a path can hold the byte `c`.
bool not_in_paths(char c)
{
    static constexpr std::array<bool, 256> kNotInPaths = [] {
        std::array<bool, 256> bytes{};
        bytes['/'] = bytes['\\'] = bytes[0] = true;
        return bytes;
    }();
    return kNotInPaths[std::uint8_t(c)];
}

// Whether `name` holds what no path can, or is a dot name.
bool needs_substitute(std::string_view name)
{
    if (name.empty() || name == "." || name == "..") return true;
    return std::any_of(name.begin(), name.end(), not_in_paths);
}

// Replaces in `name` what no path can hold; tells whether anything was.
bool substitute(std::string& name)
{
    if (!needs_substitute(name)) return false;
    if (name.empty() || name == ".") name = "_";
    else if (name == "..") name = "__";
    else std::replace_if(name.begin(), name.end(), not_in_paths, '_');
    return true;
}

// "stem (n).ext"; a name starting with its only dot has no extension.
std::string numbered(const std::string& name, int n)
{
    const std::size_t dot = name.rfind('.');
    const bool has_extension = dot != std::string::npos && dot > 0 && dot + 1 < name.size();
    const std::string stem = has_extension ? name.substr(0, dot) : name;
    const std::string extension = has_extension ? name.substr(dot) : std::string();
    return stem + " (" + std::to_string(n) + ")" + extension;
}

}  // namespace

ReadName read_utf8(std::string_view recorded)
{
    // Most names are ASCII, which reads as it is.
    if (text::is_ascii(recorded)) return {std::string(recorded), true};
    ReadName read;
    read.text = readable_utf8(recorded, &read.valid);
    return read;
}

ReadName read_utf16be(std::string_view recorded)
{
    ReadName read;
    read.text = text::utf16be_to_utf8(recorded, &read.valid);
    return read;
}

std::string_view without_version(std::string_view identifier)
{
    return without_final_dot(without_version_number(identifier));
}

std::string_view joliet_file_name(std::string_view identifier)
{
    const std::string_view name = without_version_number(identifier);
    return name.size() == identifier.size() ? without_final_dot(identifier) : name;
}

std::string joliet_file_identifier(std::string_view name)
{
    std::string identifier(name);
    if (joliet_file_name(name).size() != name.size()) identifier += ";1";
    return identifier;
}

bool is_shortened_form(std::string_view shorter, std::string_view fuller)
{
    const auto characters = [](std::string_view utf8) {
        return std::count_if(utf8.begin(), utf8.end(), [](char c) { return (std::uint8_t(c) & 0xC0) != 0x80; });
    };
    if (shorter.empty() || characters(fuller) <= characters(shorter)) return false;
    if (fuller.starts_with(shorter)) return true;
    for (std::size_t mark = shorter.rfind('_'); mark != std::string_view::npos && mark > 0;
         mark = shorter.rfind('_', mark - 1)) {
        std::size_t digits_end = mark + 1;
        while (digits_end < shorter.size() && shorter[digits_end] >= '0' && shorter[digits_end] <= '9') ++digits_end;
        const std::string_view ending = shorter.substr(digits_end);
        if (digits_end == mark + 1 || (!ending.empty() && ending.front() != '.')) continue;
        const std::string_view stem = shorter.substr(0, mark);
        if (fuller.size() >= stem.size() + ending.size() && fuller.starts_with(stem) && fuller.ends_with(ending))
            return true;
    }
    return false;
}

std::vector<PathName> unique_names(std::vector<ReadName> recorded)
{
    std::vector<PathName> names(recorded.size());
    // The usual folder, where every name stands as recorded and once, is
    // told apart before this (FolderNames).
    const auto exact = [&](std::size_t i) { return recorded[i].valid && !names[i].renamed; };
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        names[i].name = recorded[i].text;
        names[i].renamed = substitute(names[i].name);
    }
    // Every name as it would stand without numbering that a numbered name
    // could be: one that holds " (", as every numbered name does.
    std::unordered_set<std::string> natural;
    for (const PathName& n : names)
        if (n.name.find(" (") != std::string::npos) natural.insert(n.name);

    // Names that need no change are kept first; the others take what is
    // left, numbered where their name is taken.
    std::unordered_set<std::string> given;
    std::vector<std::size_t> later;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (!exact(i) || !given.insert(names[i].name).second) later.push_back(i);
    // The number each name is tried with next, so that a name repeated many
    // times does not try every number taken before it again.
    std::unordered_map<std::string, int> next_number;
    for (const std::size_t i : later) {
        if (given.insert(names[i].name).second) continue;
        int& n = next_number.try_emplace(names[i].name, 2).first->second;
        std::string candidate;
        do {
            candidate = numbered(names[i].name, n++);
        } while (natural.count(candidate) || !given.insert(candidate).second);
        names[i] = {candidate, true, {}};
    }
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i].renamed) names[i].recorded = std::move(recorded[i].text);
    return names;
}

FolderNames::FolderNames(std::vector<ReadName> recorded)
{
    ends_.reserve(recorded.size());
    by_name_.resize(recorded.size());
    for (std::uint32_t i = 0; i < by_name_.size(); ++i) by_name_[i] = i;
    const auto by_name = [this](std::uint32_t a, std::uint32_t b) { return name(a) < name(b); };
    const auto same_name = [this](std::uint32_t a, std::uint32_t b) { return name(a) == name(b); };

    // The usual folder: every name stands as recorded, and once. Its names
    // mostly come in order already.
    const bool exact = std::all_of(recorded.begin(), recorded.end(),
                                   [](const ReadName& r) { return r.valid && !needs_substitute(r.text); });
    if (exact) {
        std::size_t bytes = 0;
        for (const ReadName& r : recorded) bytes += r.text.size();
        text_.reserve(bytes);
        for (const ReadName& r : recorded) add(r.text);
        if (!std::is_sorted(by_name_.begin(), by_name_.end(), by_name)) sort_by_name();
        if (std::adjacent_find(by_name_.begin(), by_name_.end(), same_name) == by_name_.end()) return;
        text_.clear();
        ends_.clear();
    }

    std::vector<PathName> names = unique_names(std::move(recorded));
    for (std::uint32_t i = 0; i < names.size(); ++i) {
        add(names[i].name);
        if (names[i].renamed) substitutes_.emplace_back(i, std::move(names[i].recorded));
    }
    sort_by_name();
}

void FolderNames::sort_by_name()
{
    // Each name is compared as it lies, not looked up at every comparison;
    // merged, as names numbered alike ("x (2)", "x (10)") lead a quicksort
    // astray.
    std::vector<std::pair<std::string_view, std::uint32_t>> named(by_name_.size());
    for (std::size_t i = 0; i < named.size(); ++i) named[i] = {name(by_name_[i]), by_name_[i]};
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < named.size(); ++i) by_name_[i] = named[i].second;
}

void FolderNames::add(std::string_view name)
{
    // Folders are far smaller than this: a record or an identifier holds a
    // few hundred bytes of name at most, and folders are read only up to a
    // limit of their size.
    if (text_.size() + name.size() > UINT32_MAX) throw std::length_error("a folder's names are too long");
    text_.append(name);
    ends_.push_back(std::uint32_t(text_.size()));
}

const std::string* FolderNames::substitute(std::size_t position) const
{
    if (substitutes_.empty()) return nullptr;
    const auto it = std::lower_bound(substitutes_.begin(), substitutes_.end(), position,
                                     [](const auto& s, std::size_t p) { return s.first < p; });
    return it != substitutes_.end() && it->first == position ? &it->second : nullptr;
}

std::optional<std::size_t> FolderNames::find(std::string_view wanted, std::optional<std::size_t> likely) const
{
    if (likely && *likely < size() && name(*likely) == wanted) return likely;
    const auto it = std::lower_bound(by_name_.begin(), by_name_.end(), wanted,
                                     [this](std::uint32_t position, std::string_view w) { return name(position) < w; });
    if (it == by_name_.end() || name(*it) != wanted) return std::nullopt;
    return *it;
}

}  // namespace isolib::path_names
