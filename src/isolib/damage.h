// The failure every reader of the image's own structures gives where they
// are damaged: "The image is damaged: " and what is wrong.
#pragma once

#include "isolib/isolib.h"

#include <string>

namespace isolib {

[[noreturn]] inline void damaged(const std::string& what)
{
    throw ImageLibraryInvalidInput("The image is damaged: " + what);
}

}  // namespace isolib
