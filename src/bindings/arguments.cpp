/*
 * Converts CPython call arguments into C++ values and raises TypeErrors worded the way CPython
 * words them. match_arguments sorts vectorcall positional and keyword values into one slot per
 * Param. match_tuple_arguments rebuilds that layout from an args tuple and a kwargs dict before
 * delegating to it. Each typed converter returns nullopt with a Python error set. argument_error
 * prefixes a pending TypeError with the argument's name, so messages read "argument 'x': ...".
 */
#include "bindings/arguments.hpp"

#include <limits>
#include <string>
#include <vector>

#include "bindings/owned_ref.hpp"

namespace vesk::py {

namespace {

// Only a count of exactly 1 gives the singular, so 0 and 2 both add the s; for example, plural(2,
// "argument") is "arguments".
std::string plural(Py_ssize_t count, const char* word) {
  return std::string(word) + (count == 1 ? "" : "s");
}

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'", as CPython lists missing names.
std::string quoted_list(const std::vector<const char*>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i != 0) {
      if (names.size() == 2) {
        out += " and ";
      } else {
        out += i + 1 == names.size() ? ", and " : ", ";
      }
    }
    out += "'";
    out += names[i];
    out += "'";
  }
  return out;
}

// Raises TypeError and returns false, so callers can return its result directly.
bool fail(const std::string& message) {
  PyErr_SetString(PyExc_TypeError, message.c_str());
  return false;
}

}  // namespace

bool match_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames, std::span<PyObject*> out) {
  const std::span<const Param> params = signature.params;
  const std::string function = signature.function;
  // The caller's slot span must hold one entry per Param. A mismatch comes from the C++ side, so
  // it raises SystemError rather than TypeError.
  if (out.size() != params.size()) {
    PyErr_SetString(PyExc_SystemError, "argument slots do not match the signature");
    return false;
  }
  // Every slot starts as nullptr, so nullptr later means "not given" for both the duplicate check
  // and the missing-argument check.
  for (PyObject*& slot : out) slot = nullptr;

  // Positional values fill slots 0 to positional-1 by index, so the PositionalOrKeyword params
  // must come first in the table.
  Py_ssize_t positional = 0;
  Py_ssize_t positional_optional = 0;
  for (const Param& param : params) {
    if (param.kind == ParamKind::PositionalOrKeyword) {
      ++positional;
      if (!param.required) ++positional_optional;
    }
  }
  // Positional values beyond the positional params are not stored. They are reported only after
  // the keywords are checked, so an unknown or duplicate keyword is reported first.
  for (Py_ssize_t i = 0; i < nargs && i < positional; ++i) out[i] = args[i];

  // In the vectorcall convention, keyword values follow the nargs positional values in `args`, in
  // the order of `kwnames`.
  const Py_ssize_t nkw = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
  for (Py_ssize_t k = 0; k < nkw; ++k) {
    PyObject* keyword = PyTuple_GET_ITEM(kwnames, k);
    std::size_t found = params.size();
    for (std::size_t p = 0; p < params.size(); ++p) {
      // A keyword naming a param that was already filled positionally is found here and then
      // rejected below as a duplicate.
      if (PyUnicode_CompareWithASCIIString(keyword, params[p].name) == 0) {
        found = p;
        break;
      }
    }
    if (found == params.size()) {
      // %S inserts the keyword object's str(). If formatting fails, that failure's own error stays
      // set and false is still returned.
      OwnedRef text = OwnedRef::steal(PyUnicode_FromFormat(
          "%s() got an unexpected keyword argument '%S'", function.c_str(), keyword));
      if (text) PyErr_SetObject(PyExc_TypeError, text.get());
      return false;
    }
    if (out[found] != nullptr) {
      return fail(function + "() got multiple values for argument '" + params[found].name + "'");
    }
    out[found] = args[nargs + k];
  }

  // The message mirrors CPython's. For example, 3 positional values for 2 positional params, plus
  // 1 keyword-only value, reads "f() takes 2 positional arguments but 3 positional arguments (and
  // 1 keyword-only argument) were given".
  if (nargs > positional) {
    Py_ssize_t keyword_only_given = 0;
    for (std::size_t p = static_cast<std::size_t>(positional); p < params.size(); ++p) {
      if (out[p] != nullptr) ++keyword_only_given;
    }
    std::string takes;
    bool plural_takes = positional != 1;
    // Optional positionals switch to the range form; for example, 1 required out of 2 gives "from
    // 1 to 2", always with the plural.
    if (positional_optional != 0) {
      takes = "from " + std::to_string(positional - positional_optional) + " to " +
              std::to_string(positional);
      plural_takes = true;
    } else {
      takes = std::to_string(positional);
    }
    std::string given = std::to_string(nargs);
    if (keyword_only_given != 0) {
      given += " " + plural(nargs, "positional argument") + " (and " +
               std::to_string(keyword_only_given) + " " +
               plural(keyword_only_given, "keyword-only argument") + ")";
    }
    return fail(function + "() takes " + takes + " positional argument" +
                (plural_takes ? "s" : "") + " but " + given +
                (nargs == 1 && keyword_only_given == 0 ? " was" : " were") + " given");
  }

  // Missing positional names are reported before missing keyword-only ones, each group in table
  // order. Only the first non-empty group raises.
  for (const ParamKind kind : {ParamKind::PositionalOrKeyword, ParamKind::KeywordOnly}) {
    std::vector<const char*> missing;
    for (std::size_t p = 0; p < params.size(); ++p) {
      if (params[p].kind == kind && params[p].required && out[p] == nullptr) {
        missing.push_back(params[p].name);
      }
    }
    if (!missing.empty()) {
      const auto count = static_cast<Py_ssize_t>(missing.size());
      return fail(function + "() missing " + std::to_string(count) + " required " +
                  (kind == ParamKind::PositionalOrKeyword ? "positional" : "keyword-only") + " " +
                  plural(count, "argument") + ": " + quoted_list(missing));
    }
  }
  return true;
}

// `values` borrows the tuple items and dict values, while `kwnames` holds new references to the
// keys. Both only need to live through the delegated call.
bool match_tuple_arguments(const Signature& signature, PyObject* args, PyObject* kwargs,
                           std::span<PyObject*> out) {
  const Py_ssize_t nargs = PyTuple_GET_SIZE(args);
  const Py_ssize_t nkw = kwargs == nullptr ? 0 : PyDict_GET_SIZE(kwargs);
  // The vectorcall layout: positional values, then the keyword values in the
  // order of their names.
  std::vector<PyObject*> values(static_cast<std::size_t>(nargs + nkw));
  for (Py_ssize_t i = 0; i < nargs; ++i) {
    values[static_cast<std::size_t>(i)] = PyTuple_GET_ITEM(args, i);
  }
  OwnedRef kwnames;
  if (nkw != 0) {
    kwnames = OwnedRef::steal(PyTuple_New(nkw));
    if (!kwnames) return false;
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    // PyDict_Next yields entries in dict order, which becomes the keyword order. The bound on k
    // keeps writes inside `values`.
    for (Py_ssize_t k = 0; PyDict_Next(kwargs, &position, &key, &value) && k < nkw; ++k) {
      PyTuple_SET_ITEM(kwnames.get(), k, Py_NewRef(key));
      values[static_cast<std::size_t>(nargs + k)] = value;
    }
  }
  return match_arguments(signature, values.data(), nargs, kwnames.get(), out);
}

void argument_error(const char* name) {
  // Only a pending TypeError is rewritten, so errors such as OverflowError pass through unchanged.
  // The exception is taken out and replaced by a new TypeError holding the name prefix plus the
  // original message.
  if (!PyErr_ExceptionMatches(PyExc_TypeError)) return;
  OwnedRef original = OwnedRef::steal(PyErr_GetRaisedException());
  OwnedRef text = OwnedRef::steal(PyObject_Str(original.get()));
  if (!text) return;
  OwnedRef message = OwnedRef::steal(PyUnicode_FromFormat("argument '%s': %U", name, text.get()));
  if (message) PyErr_SetObject(PyExc_TypeError, message.get());
}

std::optional<std::string_view> str_argument(PyObject* value, const char* name) {
  // str and its subclasses pass, while bytes and every other type raise a TypeError naming the
  // type.
  if (!PyUnicode_Check(value)) {
    PyErr_Format(PyExc_TypeError, "'%.200s' object cannot be converted to 'str'",
                 Py_TYPE(value)->tp_name);
    argument_error(name);
    return std::nullopt;
  }
  Py_ssize_t size = 0;
  // The view points into the str object's cached UTF-8 buffer, so it stays valid only while the
  // caller keeps that object alive. An encoding failure, such as a lone surrogate, leaves its
  // Python error set.
  const char* text = PyUnicode_AsUTF8AndSize(value, &size);
  if (text == nullptr) return std::nullopt;
  return std::string_view(text, static_cast<std::size_t>(size));
}

std::optional<bool> bool_argument(PyObject* value, const char* name) {
  // Only True and False pass, so 1 or None are refused rather than truth-tested.
  if (!PyBool_Check(value)) {
    PyErr_Format(PyExc_TypeError, "'%.200s' object cannot be converted to 'bool'",
                 Py_TYPE(value)->tp_name);
    argument_error(name);
    return std::nullopt;
  }
  return value == Py_True;
}

std::optional<int32_t> int32_argument(PyObject* value, const char* name) {
  if (!PyLong_Check(value)) {
    PyErr_Format(PyExc_TypeError, "'%.200s' object cannot be interpreted as an integer",
                 Py_TYPE(value)->tp_name);
    argument_error(name);
    return std::nullopt;
  }
  // Values beyond long long set only the overflow flag, and both that and any value outside int32
  // raise OverflowError. For example, 2**31 fails while -2**31 passes.
  int overflow = 0;
  const long long number = PyLong_AsLongLongAndOverflow(value, &overflow);
  if (number == -1 && PyErr_Occurred()) return std::nullopt;
  if (overflow != 0 || number < std::numeric_limits<int32_t>::min() ||
      number > std::numeric_limits<int32_t>::max()) {
    PyErr_SetString(PyExc_OverflowError, "Python int too large to convert to a 32-bit integer");
    return std::nullopt;
  }
  return static_cast<int32_t>(number);
}

namespace {

// The items of a sequence (a str refused), each converted by `item`; nothing with an error set.
template <class T, class Item>
std::optional<std::vector<T>> sequence_argument(PyObject* value, const char* name,
                                                const Item& item) {
  // A str is itself a sequence of characters, so it is rejected explicitly before the generic
  // sequence check.
  if (PyUnicode_Check(value)) {
    PyErr_SetString(PyExc_TypeError, "Can't extract `str` to `Vec`");
    argument_error(name);
    return std::nullopt;
  }
  if (!PySequence_Check(value)) {
    PyErr_Format(PyExc_TypeError, "'%.200s' object cannot be converted to 'Sequence'",
                 Py_TYPE(value)->tp_name);
    argument_error(name);
    return std::nullopt;
  }
  // A list holds what it can actually read; the declared length alone reserves nothing.
  OwnedRef items = OwnedRef::steal(PySequence_Fast(value, "expected a sequence"));
  if (!items) return std::nullopt;
  const Py_ssize_t size = PySequence_Fast_GET_SIZE(items.get());
  PyObject** elements = PySequence_Fast_ITEMS(items.get());
  std::vector<T> out;
  out.reserve(static_cast<std::size_t>(size));
  for (Py_ssize_t i = 0; i < size; ++i) {
    std::optional<T> converted = item(elements[i]);
    // The first failing item ends the conversion with its converter's error still set, and the
    // partial vector is discarded.
    if (!converted) return std::nullopt;
    out.push_back(std::move(*converted));
  }
  return out;
}

}  // namespace

std::optional<uint64_t> uint64_argument(PyObject* value, const char* name) {
  if (!PyLong_Check(value)) {
    PyErr_Format(PyExc_TypeError, "'%.200s' object cannot be interpreted as an integer",
                 Py_TYPE(value)->tp_name);
    argument_error(name);
    return std::nullopt;
  }
  // CPython raises OverflowError for negative ints. The -1 sentinel counts as an error only when
  // an exception is pending, because 2**64-1 is a legal value.
  const unsigned long long number = PyLong_AsUnsignedLongLong(value);
  if (number == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return std::nullopt;
  return static_cast<uint64_t>(number);
}

std::optional<double> float_argument(PyObject* value, const char* name) {
  // PyFloat_AsDouble accepts any object with __float__ or __index__, so ints convert too. On
  // failure, its TypeError gets the name prefix.
  const double number = PyFloat_AsDouble(value);
  if (number == -1.0 && PyErr_Occurred()) {
    argument_error(name);
    return std::nullopt;
  }
  return number;
}

std::optional<std::vector<int32_t>> int32_list_argument(PyObject* value, const char* name) {
  return sequence_argument<int32_t>(value, name,
                                    [&](PyObject* item) { return int32_argument(item, name); });
}

std::optional<std::vector<uint64_t>> uint64_list_argument(PyObject* value, const char* name) {
  return sequence_argument<uint64_t>(value, name,
                                     [&](PyObject* item) { return uint64_argument(item, name); });
}

std::optional<std::vector<int32_t>> int32_or_list_argument(PyObject* value, const char* name) {
  // A bare int becomes a one-item list; bool, as an int subclass, also takes this branch.
  if (PyLong_Check(value)) {
    const std::optional<int32_t> one = int32_argument(value, name);
    if (!one) return std::nullopt;
    return std::vector<int32_t>{*one};
  }
  return int32_list_argument(value, name);
}

std::optional<std::vector<std::string>> str_or_list_argument(PyObject* value, const char* name) {
  const auto text = [&](PyObject* item) -> std::optional<std::string> {
    const std::optional<std::string_view> view = str_argument(item, name);
    if (!view) return std::nullopt;
    return std::string(*view);
  };
  // A bare str becomes a one-item list instead of being refused the way sequence_argument refuses
  // it.
  if (PyUnicode_Check(value)) {
    std::optional<std::string> one = text(value);
    if (!one) return std::nullopt;
    return std::vector<std::string>{std::move(*one)};
  }
  return sequence_argument<std::string>(value, name, text);
}

std::optional<std::filesystem::path> directory_argument(PyObject* value, const char* name) {
  PyObject* encoded = nullptr;
  // PyUnicode_FSConverter accepts str, bytes and path-like objects and stores a new bytes
  // reference in `encoded`. A null name skips the name prefix on failure.
  if (PyUnicode_FSConverter(value, &encoded) == 0) {
    if (name != nullptr) argument_error(name);
    return std::nullopt;
  }
  // Owning the bytes releases them when the function returns, after the path has copied their
  // contents.
  OwnedRef bytes = OwnedRef::steal(encoded);
  return std::filesystem::path(
      std::string(PyBytes_AS_STRING(encoded), static_cast<std::size_t>(PyBytes_GET_SIZE(encoded))));
}

}  // namespace vesk::py
