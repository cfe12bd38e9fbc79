// The one concrete directory record the library hands out, for opened images
// and for images being built alike. It carries its own copy of everything, so
// it stays valid after the image is closed.
#pragma once

#include "isolib/isolib.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace isolib {

class RockRidgeName final : public RockRidgeEntry {
public:
    RockRidgeName(std::string name, bool symlink, std::string target)
        : name_(std::move(name)), symlink_(symlink), target_(std::move(target))
    {
    }
    std::string name() const override { return name_; }
    bool is_symlink() const override { return symlink_; }
    std::string symlink_target() const override { return target_; }

private:
    std::string name_;
    bool symlink_;
    std::string target_;
};

class Utf8FileIdent final : public UdfFileIdent {
public:
    std::string encoding() const override { return "utf-8"; }
};

// One run of a file's data in the image: a section of a multi-extent file.
struct Extent {
    std::uint32_t sector = 0;
    std::uint32_t length = 0;
};

class Record final : public DirectoryRecord {
public:
    enum class Kind { dot, dotdot, directory, file };

    bool is_dot() const override { return kind == Kind::dot; }
    bool is_dotdot() const override { return kind == Kind::dotdot; }
    bool is_dir() const override { return kind != Kind::file; }
    bool is_symlink() const override { return rr && rr->is_symlink(); }
    std::string file_identifier() const override { return identifier; }
    const RockRidgeEntry* rock_ridge() const override { return rr ? &*rr : nullptr; }
    const UdfFileIdent* file_ident() const override { return udf_ident ? &*udf_ident : nullptr; }
    std::uint64_t data_length() const override { return length; }
    std::optional<std::int64_t> modification_time() const override { return mtime; }

    Kind kind = Kind::file;
    std::string identifier;
    std::optional<RockRidgeName> rr;
    std::optional<Utf8FileIdent> udf_ident;
    std::uint64_t length = 0;
    std::optional<std::int64_t> mtime;

    // Opened images: where the data lies. A directory has one extent (its
    // records), a file one per section, in record order.
    std::vector<Extent> extents;
    // A Rock Ridge device, fifo or socket: a file without data.
    bool special = false;
};

}  // namespace isolib
