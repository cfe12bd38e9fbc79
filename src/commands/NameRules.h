// Rules for the names the user types for entries of the document. When two
// names clash is the document's one rule, entry_name_taken (DocumentItems.h).
#pragma once

#include <QString>

namespace name_rules {

// True when the name holds nothing but white space.
bool is_blank(const QString& name);

}  // namespace name_rules
