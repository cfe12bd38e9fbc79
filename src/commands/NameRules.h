// Rules for the names of entries in the document: when two names clash and
// which names an entry of the image may carry at all.
#pragma once

#include <QString>

#include <optional>

namespace name_rules {

// The form in which two names are compared: case-folded, without an ISO 9660
// version suffix (";1"). "README.TXT;1" and "readme.txt" share one key.
QString comparison_key(const QString& name);

// Why a name cannot become an entry of the image, or nullopt when it can.
// Refused: the empty name, "." and "..", and names holding "/", "\\" or NUL
// (a separator inside a name would turn into a folder of the image).
std::optional<QString> entry_name_problem(const QString& name);

// True when the name holds nothing but white space.
bool is_blank(const QString& name);

}  // namespace name_rules
