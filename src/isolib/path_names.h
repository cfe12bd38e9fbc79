// The names under which entries stand in the paths of their tree. Every
// entry of a folder gets one readable name of its own, whatever bytes its
// recorded name holds, so that listing, look-up and extraction all find the
// same entry by the same name:
//
// - the recorded name is read in its tree's encoding; bytes that are not
//   valid there read as Latin-1 characters (UTF-8 trees) or as U+FFFD
//   (unpaired UTF-16 surrogates); an ISO 9660 file name loses its version;
// - "/", "\" and NUL, which no path can hold as part of a name, become "_";
//   an empty name becomes "_", "." becomes "_" and ".." becomes "__";
// - where two entries of a folder would stand under one name, the entry whose
//   recorded name needed no change keeps it, and the other becomes
//   "stem (2).ext" (or the next free number).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace isolib::path_names {

// A recorded name read in its tree's encoding: UTF-8 text, and whether the
// recorded bytes were valid in that encoding.
struct ReadName {
    std::string text;
    bool valid = true;
};

ReadName read_utf8(std::string_view recorded);
ReadName read_utf16be(std::string_view recorded);

// An ISO 9660 file identifier without its version (";1") and without the
// final "." of a name that has no extension: README.TXT;1 gives README.TXT,
// NOEXT.;1 gives NOEXT. A part of the identifier given.
std::string_view without_version(std::string_view identifier);

// The name a Joliet file identifier stands for: without its version, or,
// recorded without one, without a final "." (as readers show it): x;1 and x.
// give x, x.;1 gives x. and x;1;1 gives x;1. A part of the identifier given.
std::string_view joliet_file_name(std::string_view identifier);
// The identifier under which a Joliet file name reads back as that very
// name: the name itself, or, where reading would take something off it (x;1,
// x.), the name followed by the version ";1".
std::string joliet_file_identifier(std::string_view name);

// Whether `shorter` is a cut-short form of `fuller`: `fuller` has more
// characters, and `shorter` is its beginning, or its beginning followed by a
// number ("_1", "_2", ...) and then by what `fuller` ends in (nothing, or an
// extension), as writers shorten a name that does not fit.
bool is_shortened_form(std::string_view shorter, std::string_view fuller);

// The name one entry stands under, and whether it is a substitute for its
// recorded name (beyond reading that name in its encoding).
struct PathName {
    std::string name;
    bool renamed = false;
    std::string recorded;  // renamed: the recorded name as read, which name stands for
};

// The names of a folder's entries, in the order given.
std::vector<PathName> unique_names(std::vector<ReadName> recorded);

// The names of a folder's entries as unique_names() gives them, held in one
// block of text, and the entries found by name (any string_view, a component
// of a path, without copying it): a few bytes beyond its name per entry.
class FolderNames {
public:
    FolderNames() = default;
    explicit FolderNames(std::vector<ReadName> recorded);

    std::size_t size() const { return ends_.size(); }
    std::string_view name(std::size_t position) const
    {
        const std::size_t begin = position == 0 ? 0 : ends_[position - 1];
        return std::string_view(text_).substr(begin, ends_[position] - begin);
    }
    // Whether the name is a substitute for the recorded name.
    bool renamed(std::size_t position) const { return substitute(position) != nullptr; }
    // The recorded name as read, which a substitute stands for; else the name.
    std::string_view recorded(std::size_t position) const
    {
        const std::string* recorded = substitute(position);
        return recorded ? std::string_view(*recorded) : name(position);
    }
    // The position of the entry that stands under `name`; `likely`, where
    // given, is looked at first (a name of another folder of the same
    // entries mostly stands where this one does).
    std::optional<std::size_t> find(std::string_view name, std::optional<std::size_t> likely = std::nullopt) const;

private:
    const std::string* substitute(std::size_t position) const;
    void add(std::string_view name);
    void sort_by_name();

    std::string text_;                   // every name, one after another
    std::vector<std::uint32_t> ends_;    // where each name ends in text_
    std::vector<std::uint32_t> by_name_; // the positions, sorted by name
    // The substitutes, by position: the recorded name each stands for.
    std::vector<std::pair<std::uint32_t, std::string>> substitutes_;
};

}  // namespace isolib::path_names
