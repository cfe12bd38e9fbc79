// What the parts of the reader (reader*.cpp, each defining the members of
// OpenedImage for one thing it reads) share beside the class itself.
#pragma once

#include "damage.h"
#include "image_file.h"
#include "isolib/isolib.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace isolib {

// Where a folder's records lie (OpenedImage::Location).
struct FolderPlace {
    std::uint32_t sector = 0;
    std::uint32_t length = 0;
};

// What keeps the records at `at` from being read as a folder's: they must
// lie in the file and begin with the folder's own "." record, which names
// the sector they start at. Empty when nothing does.
std::string folder_start_problem(const ImageFile& file, FolderPlace at);

// What keeps the folder at `at` from being read as the root folder: it must
// start as every folder does, and its ".." record names it too, as only a
// root's does. Empty when nothing does.
std::string root_folder_problem(const ImageFile& file, FolderPlace at);

// A name in a form that the names of one entry in every tree share, as far
// as writers agree: upper case, "_" for each run of anything but ASCII
// letters, digits and dots.
std::string plain_name_form(std::string_view name);

}  // namespace isolib
