// The conversion of the library's demo error (vesk::Error) into the Python exception to raise.
//
//   Io              the OSError subclass of the error's condition (FileNotFoundError for ENOENT,
//                   PermissionError for EPERM/EACCES, ... MemoryError for ENOMEM, plain OSError
//                   for any other), with "{description} (os error {number})" as its text, or the
//                   code's own message when it carries no error number
//   InvalidMagic    InvalidDemoError "Invalid demo file: bad magic bytes [..]"
//   Parse           InvalidDemoError "Invalid demo file: {text}" (without "parse error: ")
//   every other     InvalidDemoError with the error's display text, unchanged
//
// Every exception gets exactly one argument, a str, so an OSError's errno, strerror and filename
// are None. Needs the interpreter lock. The conversion itself cannot fail: should building the
// exception fail, the failure (for instance a MemoryError) is what is returned or raised.
#pragma once

#include "bindings/python.hpp"

#include "bindings/owned_ref.hpp"
#include "game/demo/demo_file.hpp"
#include "game/error.hpp"

namespace vesk::py {

// A new exception instance for `error`.
OwnedRef to_py_err(const Error& error);

// Sets the exception for `error` and returns nullptr, for `return raise_error(e);`.
PyObject* raise_error(const Error& error);

// The same for a failed open: FileNotFoundError for NotFound, DemoHeaderError and DemoInfoError
// for the missing facts, each with the error's text; a read failure as above.
PyObject* raise_error(const DemoOpenError& error);

}  // namespace vesk::py
