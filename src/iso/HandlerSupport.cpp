/*
 * Turns the flags for an image's trees into an ordered list whose front is the tree to use, and
 * holds the small helpers for logging, tree names, error text and cancelling.
 */
#include "iso/HandlerSupport.h"

#include "iso/FailureText.h"

namespace handler_support {

Logger& logger()
{
    static Logger& instance = get_logger(QStringLiteral("ISOHandler"));
    return instance;
}

QList<isolib::Tree> trees_from_flags(bool udf, bool joliet, bool rock_ridge, bool iso9660)
{
    QList<isolib::Tree> trees;
    if (rock_ridge) trees << isolib::Tree::rr;
    if (udf) trees << isolib::Tree::udf;
    if (joliet) trees << isolib::Tree::joliet;
    // ISO 9660 also stands in when no flag is set, so the list is never empty and front() in
    // tree_from_flags() is valid. With only udf and joliet set the list is udf, joliet.
    if (iso9660 || trees.isEmpty()) trees << isolib::Tree::iso;
    return trees;
}

isolib::Tree tree_from_flags(bool udf, bool joliet, bool rock_ridge, bool iso9660)
{
    return trees_from_flags(udf, joliet, rock_ridge, iso9660).front();
}

QString tree_display_name(isolib::Tree tree)
{
    switch (tree) {
    case isolib::Tree::udf: return QStringLiteral("UDF");
    case isolib::Tree::joliet: return QStringLiteral("Joliet");
    case isolib::Tree::rr: return QStringLiteral("Rock Ridge");
    case isolib::Tree::iso: return QStringLiteral("ISO 9660");
    }
    return {};
}

QString current_error_text() { return failure_text::current(QStringLiteral("Unknown error")); }

void poll_cancel(const isolib::TransferControl& control)
{
    if (control.cancel && control.cancel->load()) throw isolib::OperationCancelled();
}

}  // namespace handler_support
