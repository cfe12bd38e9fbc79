/*
 * Tests typed names: both an empty name and "  " count as blank.
 */
#include "commands/NameRules.h"

namespace name_rules {

bool is_blank(const QString& name) { return name.trimmed().isEmpty(); }

}  // namespace name_rules
