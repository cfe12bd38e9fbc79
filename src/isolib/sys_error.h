// "what: reason" texts for failed system calls, and the failures that carry
// them with their kind.
#pragma once

#include <cstring>
#include <string>

#include "isolib/failure_kind.h"

namespace isolib {

inline std::string sys_error_text(const std::string& what, int err)
{
    return what + ": " + std::strerror(err);
}

// The failure of a system call that read or wrote `what`, as an `Error`
// (one of the library's errors) of its kind.
template <class Error>
Error system_failure(Access access, const std::string& what, int err)
{
    return Error(sys_error_text(what, err), failure_kind(access, err));
}

}  // namespace isolib
