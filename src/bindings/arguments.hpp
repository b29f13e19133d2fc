// Matching the arguments of a METH_FASTCALL | METH_KEYWORDS call against a
// signature, with CPython's own error texts for Python functions:
//
//   "{f}() got an unexpected keyword argument '{kw}'"
//   "{f}() got multiple values for argument '{name}'"
//   "{f}() takes 1 positional argument but 2 were given" (and its variants)
//   "{f}() missing 1 required positional argument: 'a'"
//   "{f}() missing 2 required keyword-only arguments: 'k' and 'm'"
//
// checked in CPython's order: keywords first, then the count of positional
// arguments, then missing positional and missing keyword-only arguments.
// `{f}` is the signature's function name as given (e.g. "load" or
// "Demo.load"). A converter that fails on an argument's value calls
// `argument_error`, which turns its TypeError into "argument '{name}': {message}".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bindings/python.hpp"

namespace vesk::py {

enum class ParamKind {
  PositionalOrKeyword,
  KeywordOnly,
};

struct Param {
  const char* name;
  ParamKind kind;
  bool required;
};

struct Signature {
  const char* function;
  // Positional-or-keyword parameters first, then the keyword-only ones; among
  // the positional ones the required come first.
  std::span<const Param> params;
};

// Fills `out` (one slot per parameter) with borrowed references to the given
// arguments, null for an optional argument not given. Returns false with a
// TypeError set when the call does not match.
bool match_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames, std::span<PyObject*> out);

// The same for a call that comes as a tuple and a dict of keywords (or null),
// as `tp_new` receives it. The references in `out` are borrowed from `args`
// and `kwargs`.
bool match_tuple_arguments(const Signature& signature, PyObject* args, PyObject* kwargs,
                           std::span<PyObject*> out);

// Call with a conversion error of argument `name` pending: a TypeError is
// replaced by a TypeError "argument '{name}': {message}"; other exceptions are
// left as they are.
void argument_error(const char* name);

// Converters of matched argument values. Each returns nothing with an error
// set, a TypeError naming the argument for a value of the wrong type.
//
// A str as UTF-8, viewed in the str object (valid while it lives). A str that
// cannot be encoded (lone surrogates) raises the UnicodeEncodeError.
std::optional<std::string_view> str_argument(PyObject* value, const char* name);
// Exactly True or False.
std::optional<bool> bool_argument(PyObject* value, const char* name);
// A Python int (bool included) within the signed 32-bit range; out of the
// range it raises OverflowError.
std::optional<int32_t> int32_argument(PyObject* value, const char* name);
// A Python int within the unsigned 64-bit range; out of it, OverflowError.
std::optional<uint64_t> uint64_argument(PyObject* value, const char* name);
// Anything Python converts to a float (an int, for example), as a double.
std::optional<double> float_argument(PyObject* value, const char* name);
// A sequence (not a str) whose items convert as above. It is read into a list first (a list or
// tuple is taken as it is), so a length that no list can hold raises MemoryError before anything
// is reserved for it.
std::optional<std::vector<int32_t>> int32_list_argument(PyObject* value, const char* name);
std::optional<std::vector<uint64_t>> uint64_list_argument(PyObject* value, const char* name);
// One int as a list of one, else a sequence of ints.
std::optional<std::vector<int32_t>> int32_or_list_argument(PyObject* value, const char* name);
// One str as a list of one, else a sequence of str.
std::optional<std::vector<std::string>> str_or_list_argument(PyObject* value, const char* name);

// A catalog directory: a str, bytes or path-like object, a str encoded with the file-system
// encoding. A NUL inside raises ValueError "embedded null byte". A null `name` leaves a TypeError
// as it is (for a path that is not an argument, such as a callback's result).
std::optional<std::filesystem::path> directory_argument(PyObject* value, const char* name);

}  // namespace vesk::py
