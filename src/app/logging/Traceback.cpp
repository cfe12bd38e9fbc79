/*
 * Turns exceptions and the call stack into text. describe_exception() walks from an exception to
 * its nested causes, one line for each, and both traceback functions end with its result. They
 * differ in what comes before: current_exception_traceback() names the single place that caught
 * the exception, uncaught_exception_traceback() lists the stack.
 */
#include "app/logging/Traceback.h"

#include "app/logging/PrintableText.h"

#include <QStringList>

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace {

QString demangle(const char* name)
{
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence the free deleter.
    const std::unique_ptr<char, decltype(&std::free)> readable(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                               &std::free);
    // A name that cannot be demangled is shown as it stands.
    return QString::fromUtf8(status == 0 && readable ? readable.get() : name);
}

// The dynamic type of the exception that `exception` holds.
QString type_of(const std::exception_ptr& exception)
{
    try {
        // An exception_ptr does not reveal its type, so the exception is thrown again and examined
        // while it is being handled.
        std::rethrow_exception(exception);
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        return type ? demangle(type->name()) : QStringLiteral("unknown exception");
    }
}

// One line per level: the exception, then what it was raised from.
void describe_into(const std::exception_ptr& exception, QStringList& lines)
{
    const QString type = type_of(exception);
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception& e) {
        // One line each: the text may carry names from outside.
        lines << type + QStringLiteral(": ") + printable_text(QString::fromUtf8(e.what()));
        // Does nothing when e carries no nested exception, which ends the recursion; otherwise it
        // throws the cause, which the inner handler describes in turn.
        try {
            std::rethrow_if_nested(e);
        } catch (...) {
            lines << QStringLiteral("raised from:");
            describe_into(std::current_exception(), lines);
        }
    } catch (...) {
        // Something other than a std::exception has no text to ask for: throw 42 gives just "int".
        lines << type;
    }
}

QString stack_lines()
{
    constexpr int kMaxFrames = 64;
    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    // The strings lie in the same allocation as the array, so one free releases them all.
    const std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames, count), &std::free);
    if (!symbols) return {};
    QStringList lines;
    for (int i = 0; i < count; ++i) {
        // "binary(mangled+0x12) [0xaddress]": make the function name readable.
        QString line = QString::fromLocal8Bit(symbols.get()[i]);
        const qsizetype open = line.indexOf(QLatin1Char('('));
        const qsizetype plus = line.indexOf(QLatin1Char('+'), open);
        // Turns "app(_Z3foov+0x12)" into "app(foo()+0x12)". In "app(+0x12)" the plus follows the
        // bracket directly, so there is no name to replace and the line stays.
        if (open >= 0 && plus > open + 1) {
            const QString mangled = line.mid(open + 1, plus - open - 1);
            line.replace(open + 1, plus - open - 1, demangle(mangled.toLatin1().constData()));
        }
        lines << QStringLiteral("  ") + line;
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

QString describe_exception(const std::exception_ptr& exception)
{
    if (!exception) return {};
    QStringList lines;
    describe_into(exception, lines);
    return lines.join(QLatin1Char('\n'));
}

QString current_exception_traceback(const std::source_location& where)
{
    const std::exception_ptr exception = std::current_exception();
    if (!exception) return {};
    // The function name and the description go in through one arg call, so a "%1" inside the
    // exception's text is not taken for a place marker.
    return QStringLiteral("Traceback (most recent call last):\n  File \"%1\", line %2, in %3\n%4")
        .arg(QString::fromUtf8(where.file_name()))
        .arg(where.line())
        .arg(QString::fromUtf8(where.function_name()), describe_exception(exception));
}

QString uncaught_exception_traceback(const std::exception_ptr& exception)
{
    // With a null exception the description is empty and the text ends in a line break, ready for
    // the caller to add a line of its own.
    return QStringLiteral("Traceback (most recent call first):\n") + stack_lines() + QLatin1Char('\n') +
           describe_exception(exception);
}
