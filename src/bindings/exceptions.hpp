// The module's five exception types. Each is a direct subclass of Exception
// named "_vesk.{name}", without docstring, created on first use and kept for
// the life of the process. Every exception the module raises carries exactly
// one argument, a str with its message.
#pragma once

#include "bindings/python.hpp"

#include <array>
#include <string_view>

namespace vesk::py {

enum class ExceptionKind {
  InvalidDemo,
  DemoHeader,
  DemoInfo,
  DemoMessage,
  NotStreetBrawl,
};

// In the order the module adds them.
inline constexpr std::array<ExceptionKind, 5> kExceptionKinds{
    ExceptionKind::InvalidDemo, ExceptionKind::DemoHeader, ExceptionKind::DemoInfo,
    ExceptionKind::DemoMessage, ExceptionKind::NotStreetBrawl};

// The attribute name, e.g. "InvalidDemoError".
const char* exception_name(ExceptionKind kind);

// Borrowed reference to the type, created when first asked for; null with an
// error set ("Failed to initialize new exception type. ...") when the
// interpreter cannot create it. Needs the interpreter lock.
PyObject* exception_type(ExceptionKind kind);

// Sets an exception of `kind` (or of `type`) with `message` as its one argument.
void raise(ExceptionKind kind, std::string_view message);
void raise(PyObject* type, std::string_view message);

}  // namespace vesk::py
