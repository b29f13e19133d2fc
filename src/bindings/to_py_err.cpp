/*
 * Maps the library's demo errors onto Python exception instances. An I/O error is reduced to one
 * error number, which picks an OSError subclass; magic, parse and every other error become
 * InvalidDemoError with their own texts. make_exception builds each instance by calling the type
 * with one str. If any step fails, the exception pending at that moment is taken and returned in
 * its place. raise_error sets the result as the current exception, and the DemoOpenError overload
 * sends a read failure back through the same conversion.
 */
#include "bindings/to_py_err.hpp"

#include <cerrno>
#include <string>
#include <utility>

#include "bindings/exceptions.hpp"

namespace vesk::py {

namespace {

// The condition an I/O error reports: its error number, else the generic condition it maps to.
int io_condition(std::error_code code) {
  // The code's own error number is used first. Otherwise its default condition is used, but only
  // if that condition is in the generic category; any other category gives 0, which falls to plain
  // OSError.
  if (const int number = os_error_number(code); number != 0) return number;
  const std::error_condition condition = code.default_error_condition();
  return condition.category() == std::generic_category() ? condition.value() : 0;
}

PyObject* os_error_type(int condition) {
  switch (condition) {
    case ENOENT:
      return PyExc_FileNotFoundError;
    case EPERM:
    case EACCES:
      return PyExc_PermissionError;
    case ECONNREFUSED:
      return PyExc_ConnectionRefusedError;
    case ECONNRESET:
      return PyExc_ConnectionResetError;
    case ECONNABORTED:
      return PyExc_ConnectionAbortedError;
    case EPIPE:
      return PyExc_BrokenPipeError;
    case EEXIST:
      return PyExc_FileExistsError;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
      return PyExc_BlockingIOError;
    case ENOTDIR:
      return PyExc_NotADirectoryError;
    case EISDIR:
      return PyExc_IsADirectoryError;
    case ETIMEDOUT:
      return PyExc_TimeoutError;
    case EINTR:
      return PyExc_InterruptedError;
    case ENOMEM:
      return PyExc_MemoryError;
    default:
      return PyExc_OSError;
  }
}

// For example, found bytes {1, 2} give "Invalid demo file: bad magic bytes [1, 2]".
std::string magic_text(const Error::InvalidMagic& magic) {
  std::string text = "Invalid demo file: bad magic bytes [";
  for (size_t i = 0; i < magic.found.size(); ++i) {
    if (i != 0) text += ", ";
    text += std::to_string(magic.found[i]);
  }
  text += ']';
  return text;
}

// The pending exception, taken off the indicator.
OwnedRef take_raised() {
  // This clears the error indicator and returns nullptr when nothing is pending.
  return OwnedRef::steal(PyErr_GetRaisedException());
}

OwnedRef make_exception(PyObject* type, const std::string& message) {
  // A null type yields whatever exception is pending, which may be none.
  if (type == nullptr) return take_raised();
  OwnedRef text = OwnedRef::steal(
      PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
  if (!text) return take_raised();
  OwnedRef exception = OwnedRef::steal(PyObject_CallOneArg(type, text.get()));
  if (!exception) return take_raised();
  return exception;
}

}  // namespace

OwnedRef to_py_err(const Error& error) {
  if (const auto* io = error.get<Error::Io>()) {
    return make_exception(os_error_type(io_condition(io->code)), io_error_text(io->code));
  }
  // The InvalidDemoError type is looked up once and shared by all of the branches below.
  PyObject* invalid = exception_type(ExceptionKind::InvalidDemo);
  if (const auto* magic = error.get<Error::InvalidMagic>()) {
    return make_exception(invalid, magic_text(*magic));
  }
  if (const auto* parse = error.get<Error::Parse>()) {
    return make_exception(invalid, "Invalid demo file: " + parse->message);
  }
  return make_exception(invalid, error.to_string());
}

PyObject* raise_error(const Error& error) {
  OwnedRef exception = to_py_err(error);
  // PyErr_SetRaisedException steals its reference, hence release(). An empty result sets nothing,
  // but nullptr is returned all the same.
  if (exception) PyErr_SetRaisedException(exception.release());
  return nullptr;
}

PyObject* raise_error(const DemoOpenError& error) {
  switch (error.kind()) {
    case DemoOpenErrorKind::NotFound:
      raise(PyExc_FileNotFoundError, error.to_string());
      return nullptr;
    case DemoOpenErrorKind::MissingHeaderFact:
      raise(ExceptionKind::DemoHeader, error.to_string());
      return nullptr;
    case DemoOpenErrorKind::MissingInfoFact:
      raise(ExceptionKind::DemoInfo, error.to_string());
      return nullptr;
    case DemoOpenErrorKind::Read:
      break;
  }
  // Of the listed kinds, only Read reaches this line; its nested Error takes the same path as any
  // other Error.
  return raise_error(error.get<DemoOpenError::Read>()->error);
}

}  // namespace vesk::py
