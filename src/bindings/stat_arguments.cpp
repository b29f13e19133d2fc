/*
 * Turns the Python arguments of the Demo stat methods into C++ values and turns a pass's result
 * back into a Python str. Every converter reports failure by returning nothing or false with a
 * Python error already set, so a caller can just return nullptr. List arguments go through
 * sequence_argument and then one element converter per item, and the converter's error gets the
 * argument's name added. run_stat_pass holds a shared borrow of the Demo while the pass runs
 * without the interpreter lock, then hands the result to json_result.
 */
#include "bindings/stat_arguments.hpp"

#include <limits>

#include "bindings/borrow.hpp"
#include "bindings/demo.hpp"
#include "bindings/gil.hpp"

namespace vesk::py {

namespace {

// PyLong_Check takes int and its subclasses, so True passes as 1, while float or an object with
// only __index__ is refused with the TypeError built here.
bool is_int(PyObject* value) {
  if (PyLong_Check(value)) return true;
  PyErr_Format(PyExc_TypeError, "'%.200s' object cannot be interpreted as an integer",
               Py_TYPE(value)->tp_name);
  return false;
}

}  // namespace

std::optional<OwnedRef> sequence_argument(PyObject* value, const char* name) {
  // str and bytes are Python sequences but are refused, so that "abc" is never read as a list of
  // three one-letter items.
  if (PyUnicode_Check(value) || PyBytes_Check(value) || !PySequence_Check(value)) {
    PyErr_Format(PyExc_TypeError, "'%.200s' object cannot be converted to 'Sequence'",
                 Py_TYPE(value)->tp_name);
    argument_error(name);
    return std::nullopt;
  }
  // PySequence_Fast returns a new reference, either to the list or tuple itself or to a list built
  // from it, and steal takes over that reference; it fails when iterating the object raises.
  OwnedRef items = OwnedRef::steal(PySequence_Fast(value, "expected a sequence"));
  if (!items) {
    argument_error(name);
    return std::nullopt;
  }
  return items;
}

std::optional<std::int32_t> to_i32(PyObject* value) {
  if (!is_int(value)) return std::nullopt;
  int overflow = 0;
  // Past the long long range this sets overflow and returns -1 with no error set, so the check
  // below covers that case and values past the int32 range alike; for example 2**31 gives n =
  // 2147483648, which is above the maximum and raises OverflowError.
  const long long n = PyLong_AsLongLongAndOverflow(value, &overflow);
  // -1 is a valid result, so it means failure only when an error is pending.
  if (n == -1 && PyErr_Occurred()) return std::nullopt;
  if (overflow != 0 || n < std::numeric_limits<std::int32_t>::min() ||
      n > std::numeric_limits<std::int32_t>::max()) {
    PyErr_SetString(PyExc_OverflowError, "Python int too large to convert to a 32-bit integer");
    return std::nullopt;
  }
  return static_cast<std::int32_t>(n);
}

std::optional<std::int64_t> to_i64(PyObject* value) {
  if (!is_int(value)) return std::nullopt;
  // Past the 64-bit range PyLong_AsLongLong raises OverflowError itself.
  const long long n = PyLong_AsLongLong(value);
  if (n == -1 && PyErr_Occurred()) return std::nullopt;
  return static_cast<std::int64_t>(n);
}

std::optional<std::uint64_t> to_u64(PyObject* value) {
  if (!is_int(value)) return std::nullopt;
  // A negative int also fails here, since PyLong_AsUnsignedLongLong raises OverflowError for it
  // and returns all ones.
  const unsigned long long n = PyLong_AsUnsignedLongLong(value);
  if (n == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return std::nullopt;
  return static_cast<std::uint64_t>(n);
}

std::optional<std::uint32_t> to_u32(PyObject* value) {
  // Going through to_u64 means a negative value fails there; 2**32 passes to_u64 and then fails
  // the range check below.
  const std::optional<std::uint64_t> n = to_u64(value);
  if (!n) return std::nullopt;
  if (*n > std::numeric_limits<std::uint32_t>::max()) {
    PyErr_SetString(PyExc_OverflowError, "Python int too large to convert to a 32-bit integer");
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(*n);
}

std::optional<std::string> to_text(PyObject* value) {
  if (!PyUnicode_Check(value)) {
    PyErr_Format(PyExc_TypeError, "'%.200s' object cannot be converted to 'PyString'",
                 Py_TYPE(value)->tp_name);
    return std::nullopt;
  }
  Py_ssize_t size = 0;
  // This fails for a str that cannot be encoded, such as one holding a lone surrogate. The
  // explicit size keeps embedded NUL characters, and the buffer belongs to the str, so it is
  // copied out before returning.
  const char* text = PyUnicode_AsUTF8AndSize(value, &size);
  if (text == nullptr) return std::nullopt;
  return std::string(text, static_cast<std::size_t>(size));
}

bool directory_and_ticks(PyObject* directory, PyObject* ticks, std::filesystem::path& directory_out,
                         std::vector<std::int32_t>& ticks_out) {
  // The directory is checked before the ticks, so when both are bad the error is about the
  // directory.
  auto path = directory_argument(directory, "directory");
  if (!path) return false;
  directory_out = std::move(*path);
  auto list = list_argument<std::int32_t>(ticks, "ticks", to_i32);
  if (!list) return false;
  ticks_out = std::move(*list);
  return true;
}

bool steam_ids_argument(PyObject* value, std::optional<std::vector<std::uint64_t>>& out) {
  // nullptr means the keyword was left out. In both absent cases `out` is left untouched.
  if (value == nullptr || value == Py_None) return true;
  auto ids = list_argument<std::uint64_t>(value, "steam_ids", to_u64);
  if (!ids) return false;
  out = std::move(*ids);
  return true;
}

bool stats_and_mode(PyObject* stats, PyObject* mode, std::vector<std::string>& stats_out,
                    std::string& mode_out) {
  auto list = list_argument<std::string>(stats, "stats", to_text);
  if (!list) return false;
  stats_out = std::move(*list);
  // When `mode` is left out, mode_out keeps the value the caller put there.
  if (mode == nullptr) return true;
  const auto text = str_argument(mode, "mode");
  if (!text) return false;
  mode_out = std::string(*text);
  return true;
}

bool optional_list(PyObject* value, const char* name,
                   std::optional<std::vector<std::uint32_t>>& out) {
  if (value == nullptr || value == Py_None) return true;
  // On failure this stores nullopt in `out`, so the return value reflects it.
  out = list_argument<std::uint32_t>(value, name, to_u32);
  return out.has_value();
}

bool optional_list(PyObject* value, const char* name,
                   std::optional<std::vector<std::int64_t>>& out) {
  if (value == nullptr || value == Py_None) return true;
  out = list_argument<std::int64_t>(value, name, to_i64);
  return out.has_value();
}

bool optional_bool(PyObject* value, const char* name, bool& out) {
  // Only a missing argument counts as absent here; None is passed on to bool_argument, unlike the
  // optional lists.
  if (value == nullptr) return true;
  const std::optional<bool> given = bool_argument(value, name);
  // On failure `out` keeps its earlier value.
  if (given) out = *given;
  return given.has_value();
}

PyObject* json_result(const std::expected<std::string, CalculationError>& json) {
  if (!json) {
    const std::string text = json.error().to_string();
    OwnedRef message = OwnedRef::steal(
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
    if (message) PyErr_SetObject(PyExc_ValueError, message.get());
    return nullptr;
  }
  // On success the caller gets a new reference; if decoding fails it gets nullptr with the error
  // set.
  return PyUnicode_DecodeUTF8(json->data(), static_cast<Py_ssize_t>(json->size()), "replace");
}

PyObject* run_stat_pass(PyObject* self, const StatPass& pass) {
  // The borrow is a local, so it is held until this function returns, covering both the pass and
  // the conversion of its result.
  const auto borrow = SharedBorrow::take(demo_borrow(self));
  if (!borrow) return nullptr;
  const Parser& parser = *demo_record(self).parser;
  // The parser reference is taken while the lock is held. Only the lambda runs inside without_gil,
  // so the pass must not touch Python objects; the str is built from the value that without_gil
  // returns.
  return json_result(without_gil([&] { return pass(parser); }));
}

}  // namespace vesk::py
