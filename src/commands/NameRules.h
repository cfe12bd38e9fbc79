// Rules for the names of entries in the document: when two names clash.
#pragma once

#include <QString>

namespace name_rules {

// The form in which two names are compared: case-folded, without an ISO 9660
// version suffix (";1"). "README.TXT;1" and "readme.txt" share one key.
QString comparison_key(const QString& name);

// True when the name holds nothing but white space.
bool is_blank(const QString& name);

}  // namespace name_rules
