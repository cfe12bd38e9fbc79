// An owned file descriptor, closed when it goes.
#pragma once

#include "isolib/owned_fd.h"

namespace safe_files {

using UniqueFd = isolib::OwnedFd;

}  // namespace safe_files
