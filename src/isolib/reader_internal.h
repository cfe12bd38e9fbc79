// What the parts of the reader (reader*.cpp, each defining the members of
// OpenedImage for one thing it reads) share beside the class itself.
#pragma once

#include "image_file.h"
#include "isolib/isolib.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace isolib {

inline constexpr const char* kInvalidRoot = "the root folder record is invalid";

[[noreturn]] inline void damaged(const std::string& what)
{
    throw ImageLibraryInvalidInput("The image is damaged: " + what);
}

// Where a folder's records lie (OpenedImage::Location).
struct FolderPlace {
    std::uint32_t sector = 0;
    std::uint32_t length = 0;
};

// What keeps the folder at `at` from being read as the root folder: its
// records must lie in the file and begin with its own "." record, as every
// folder's do. Empty when nothing does.
std::string root_folder_problem(const ImageFile& file, FolderPlace at);

// A name in a form that the names of one entry in every tree share, as far
// as writers agree: upper case, "_" for each run of anything but ASCII
// letters, digits and dots.
std::string plain_name_form(std::string_view name);

}  // namespace isolib
