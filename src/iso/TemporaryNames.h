// The hidden temporary names ".vardex-*.part" under which files and folders
// are made beside their targets before they take their own names, and the
// telling of an interrupt clean-up where they are.
#pragma once

#include <QString>

#include <cerrno>
#include <functional>
#include <string>

#include "iso/SystemFailure.h"

namespace safe_files {

// Told the path of a temporary file beside a target before the file is made
// (exists true), and once it is gone or has become the target (exists
// false), so that a program that is interrupted can remove it.
using TemporaryFileHook = std::function<void(const std::string& path, bool exists)>;

// A fresh hidden name ".vardex-<16 hex digits>.part".
std::string temporary_name();

// The path the hook is told for the temporary `name` beside `shown_path`.
std::string announced_path(const QString& shown_path, const std::string& name);

// Tells the hook that the temporary it was told of as `announced` is gone
// (or is the target now), once: `announced` is emptied.
void tell_gone(const TemporaryFileHook& hook, std::string& announced) noexcept;

// Makes something under a fresh hidden temporary name beside `shown_path`
// with `make(name)` (false, with errno, when it could not), the hook told
// of it before it exists and again when it was not made. Returns the name;
// `announced` holds its path as the hook was told. A failure other than a
// name already taken throws `what` with its reason.
template <class Make>
std::string make_under_temporary_name(const QString& what, const QString& shown_path, const TemporaryFileHook& hook,
                                      std::string& announced, const Make& make)
{
    constexpr int kAttempts = 100;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::string temporary = temporary_name();
        announced = announced_path(shown_path, temporary);
        if (hook) hook(announced, true);
        if (make(temporary.c_str())) return temporary;
        const int error = errno;
        tell_gone(hook, announced);
        if (error != EEXIST) fail(what, shown_path, error);
    }
    fail(what, shown_path, EEXIST);
}

}  // namespace safe_files
