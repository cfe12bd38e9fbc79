// The built-in toolbar icons, keyed by short names ("new_iso", "open_iso",
// "save_iso", "close_iso", "edit_iso", "extract", "add_file", "add_folder",
// "create_folder", "properties", "delete", "add", "help", "about",
// "about_backup"), in that order. Each value is an SVG document: one black
// path in a 960-unit square view box, drawn whole into whatever square it is
// given.
#pragma once

#include "ui/IconSet.h"

extern const IconSet ICONS;
