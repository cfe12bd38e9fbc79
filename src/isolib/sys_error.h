// "what: reason" texts for failed system calls.
#pragma once

#include <cstring>
#include <string>

namespace isolib {

inline std::string sys_error_text(const std::string& what, int err)
{
    return what + ": " + std::strerror(err);
}

}  // namespace isolib
