// Lexical path helpers: nothing here consults the file system.
#pragma once

#include <QString>

#include <string>

namespace path_text {

// An image path made absolute and "/"-separated: backslashes become "/",
// empty pieces go, one "/" in front ("", "/" and "///" all give "/").
QString normalize_image_path(const QString& path);

// An image folder's path joined with a child's name ("/" + name for the root).
QString join_image_path(const QString& folder, const QString& name);

// A local path normalised lexically: repeated "/" collapse, "." pieces go,
// ".." removes the piece before it, a trailing "/" goes, "" becomes ".".
QString normalize_local_path(const QString& path);

// A local folder's path joined with one name.
QString join_local_path(const QString& folder, const QString& name);

// The folder part and the last piece of a normalised local path.
QString local_parent(const QString& path);
QString local_name(const QString& path);

// A local path in the file system's encoding.
std::string local_bytes(const QString& path);

}  // namespace path_text
