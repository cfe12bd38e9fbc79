// What can be said about a failure: where it was caught or where the program
// stood, then the exception's type and text, innermost cause last.
#pragma once

#include <QString>

#include <exception>
#include <source_location>

// The traceback of the exception being handled, as caught at `where`. Empty
// when no exception is being handled.
QString current_exception_traceback(const std::source_location& where);

// The traceback of an exception that nothing caught: the calls on the stack
// at this moment, then the exception's type and text.
QString uncaught_exception_traceback(const std::exception_ptr& exception);

// "<type>: <text>" of an exception, with the nested causes on the lines
// below.
QString describe_exception(const std::exception_ptr& exception);
