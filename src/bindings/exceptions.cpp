/*
 * Creates the module's exception classes on demand and sets errors on them. exception_type fills
 * one type_cells slot per kind on its first successful call and returns that same object
 * afterwards. Both raise overloads set the decoded message as the error's single argument.
 */
#include "bindings/exceptions.hpp"

#include <string>

#include "bindings/owned_ref.hpp"

namespace vesk::py {

namespace {

// Filled once under the interpreter lock and never released: the module has
// no teardown, and the classes must stay the same objects for the process.
std::array<PyObject*, kExceptionKinds.size()> type_cells{};

}  // namespace

const char* exception_name(ExceptionKind kind) {
  switch (kind) {
    case ExceptionKind::InvalidDemo:
      return "InvalidDemoError";
    case ExceptionKind::DemoHeader:
      return "DemoHeaderError";
    case ExceptionKind::DemoInfo:
      return "DemoInfoError";
    case ExceptionKind::DemoMessage:
      return "DemoMessageError";
    case ExceptionKind::NotStreetBrawl:
      return "NotStreetBrawlError";
  }
  // Reached only when kind holds a value outside the enumerators; it falls back to the first name.
  return "InvalidDemoError";
}

PyObject* exception_type(ExceptionKind kind) {
  PyObject*& cell = type_cells[static_cast<std::size_t>(kind)];
  if (cell != nullptr) return cell;
  const std::string qualified = std::string("_vesk.") + exception_name(kind);
  PyObject* type = PyErr_NewException(qualified.c_str(), PyExc_Exception, nullptr);
  if (type == nullptr) {
    // Takes the pending error out so its text can be folded into the RuntimeError message; if
    // str() of it fails, the message carries no cause.
    OwnedRef cause = OwnedRef::steal(PyErr_GetRaisedException());
    OwnedRef text = OwnedRef::steal(PyObject_Str(cause.get()));
    OwnedRef message = OwnedRef::steal(
        text ? PyUnicode_FromFormat("Failed to initialize new exception type.: %U", text.get())
             : PyUnicode_FromString("Failed to initialize new exception type."));
    // Drops any error left by a failed str() or format call before the RuntimeError is set.
    PyErr_Clear();
    if (message) PyErr_SetObject(PyExc_RuntimeError, message.get());
    return nullptr;
  }
  cell = type;
  return cell;
}

void raise(PyObject* type, std::string_view message) {
  // With "replace", invalid UTF-8 bytes become U+FFFD instead of failing; if decoding still fails,
  // its own error stays set.
  OwnedRef text = OwnedRef::steal(
      PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
  if (text) PyErr_SetObject(type, text.get());
}

void raise(ExceptionKind kind, std::string_view message) {
  PyObject* type = exception_type(kind);
  // When the class cannot be created, the RuntimeError from exception_type stays set.
  if (type != nullptr) raise(type, message);
}

}  // namespace vesk::py
