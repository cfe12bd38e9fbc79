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

// A local folder's path joined with one name, as text or as bytes.
QString join_local_path(const QString& folder, const QString& name);
std::string join_local_path(const std::string& folder, const std::string& name);

// The folder part and the last piece of a normalised local path.
QString local_parent(const QString& path);
QString local_name(const QString& path);

// A local path in the file system's encoding: UTF-8, and the bytes that a
// path read from the disk held when they were not UTF-8 (local_text).
std::string local_bytes(const QString& path);
// A local path read from the disk as text that gives its bytes back.
QString local_text(std::string_view bytes);
// How such a path (or name) is shown and named in the image: the rule for
// names that should be UTF-8 but are not.
QString readable_local(const QString& path);

}  // namespace path_text
