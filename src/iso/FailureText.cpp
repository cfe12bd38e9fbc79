/*
 * Rethrows the exception being handled and catches it again by type, so a catch-all block can
 * still get a message or a kind from it. With no exception in flight, or one of another type, both
 * functions fall through to their default.
 */
#include "iso/FailureText.h"

#include "iso/EntryNames.h"
#include "iso/SystemFailure.h"
#include "isolib/isolib.h"

#include <exception>

namespace failure_text {

QString current(const QString& unknown)
{
    try {
        if (const std::exception_ptr error = std::current_exception()) std::rethrow_exception(error);
    } catch (const isolib::ImageLibraryError& e) {
        return entry_names::printable(QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return unknown;
}

isolib::FailureKind current_kind()
{
    try {
        if (const std::exception_ptr error = std::current_exception()) std::rethrow_exception(error);
    } catch (const isolib::ImageLibraryError& e) {
        return e.kind();
    } catch (const safe_files::SystemFailure& e) {
        return e.kind();
    } catch (...) {
    }
    return isolib::FailureKind::other;
}

}  // namespace failure_text
