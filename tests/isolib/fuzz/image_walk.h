// Walking an opened image the way its readers do, within bounds that keep
// every fuzz run short: each folder of every tree listed, each entry looked
// up again by its path, and up to `files_to_read` small files read. Library
// errors are the expected answer to bad input and end only the step that met them.
#pragma once

#include "isolib/isolib.h"

namespace image_walk {

void walk_every_tree(isolib::ImageLibrary& lib, int files_to_read);

}  // namespace image_walk
