#include "iso/HandlerSupport.h"

namespace handler_support {

Logger& logger()
{
    static Logger& instance = get_logger(QStringLiteral("ISOHandler"));
    return instance;
}

isolib::Tree tree_from_flags(bool udf, bool joliet, bool rock_ridge)
{
    if (udf) return isolib::Tree::udf;
    if (joliet) return isolib::Tree::joliet;
    if (rock_ridge) return isolib::Tree::rr;
    return isolib::Tree::iso;
}

QString current_error_text()
{
    try {
        throw;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

void poll_cancel(const isolib::TransferControl& control)
{
    if (control.cancel && control.cancel->load()) throw isolib::OperationCancelled();
}

}  // namespace handler_support
