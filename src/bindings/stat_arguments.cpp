#include "bindings/stat_arguments.hpp"

#include <limits>

namespace vesk::py {

namespace {

bool is_int(PyObject* value) {
  if (PyLong_Check(value)) return true;
  PyErr_Format(PyExc_TypeError, "'%.200s' object cannot be interpreted as an integer",
               Py_TYPE(value)->tp_name);
  return false;
}

template <class T, class Convert>
bool optional_list_of(PyObject* value, const char* name, std::optional<std::vector<T>>& out,
                      Convert convert) {
  if (value == nullptr || value == Py_None) return true;
  out = list_argument<T>(value, name, convert);
  return out.has_value();
}

}  // namespace

std::optional<OwnedRef> sequence_argument(PyObject* value, const char* name) {
  if (PyUnicode_Check(value) || PyBytes_Check(value) || !PySequence_Check(value)) {
    PyErr_Format(PyExc_TypeError, "'%.200s' object cannot be converted to 'Sequence'",
                 Py_TYPE(value)->tp_name);
    argument_error(name);
    return std::nullopt;
  }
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
  const long long n = PyLong_AsLongLongAndOverflow(value, &overflow);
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
  const long long n = PyLong_AsLongLong(value);
  if (n == -1 && PyErr_Occurred()) return std::nullopt;
  return static_cast<std::int64_t>(n);
}

std::optional<std::uint64_t> to_u64(PyObject* value) {
  if (!is_int(value)) return std::nullopt;
  const unsigned long long n = PyLong_AsUnsignedLongLong(value);
  if (n == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return std::nullopt;
  return static_cast<std::uint64_t>(n);
}

std::optional<std::uint32_t> to_u32(PyObject* value) {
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
  const char* text = PyUnicode_AsUTF8AndSize(value, &size);
  if (text == nullptr) return std::nullopt;
  return std::string(text, static_cast<std::size_t>(size));
}

std::optional<std::filesystem::path> path_argument(PyObject* value, const char* name) {
  PyObject* encoded = nullptr;
  if (PyUnicode_FSConverter(value, &encoded) == 0) {
    argument_error(name);
    return std::nullopt;
  }
  OwnedRef bytes = OwnedRef::steal(encoded);
  return std::filesystem::path(
      std::string(PyBytes_AS_STRING(encoded), static_cast<std::size_t>(PyBytes_GET_SIZE(encoded))));
}

PyObject* json_result(const std::expected<std::string, CalculationError>& json) {
  if (!json) {
    const std::string text = json.error().to_string();
    OwnedRef message = OwnedRef::steal(
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
    if (message) PyErr_SetObject(PyExc_ValueError, message.get());
    return nullptr;
  }
  return PyUnicode_DecodeUTF8(json->data(), static_cast<Py_ssize_t>(json->size()), "replace");
}

std::optional<StatArguments> stat_arguments(std::span<PyObject* const> given) {
  StatArguments out;
  auto directory = path_argument(given[0], "directory");
  if (!directory) return std::nullopt;
  out.directory = std::move(*directory);
  auto ticks = list_argument<std::int32_t>(given[1], "ticks", to_i32);
  if (!ticks) return std::nullopt;
  out.ticks = std::move(*ticks);
  auto stats = list_argument<std::string>(given[2], "stats", to_text);
  if (!stats) return std::nullopt;
  out.stats = std::move(*stats);
  if (given[3] != nullptr) {
    const auto mode = str_argument(given[3], "mode");
    if (!mode) return std::nullopt;
    out.mode = std::string(*mode);
  }
  return out;
}

bool optional_list(PyObject* value, const char* name,
                   std::optional<std::vector<std::uint64_t>>& out) {
  return optional_list_of(value, name, out, to_u64);
}

bool optional_list(PyObject* value, const char* name,
                   std::optional<std::vector<std::uint32_t>>& out) {
  return optional_list_of(value, name, out, to_u32);
}

bool optional_list(PyObject* value, const char* name,
                   std::optional<std::vector<std::int64_t>>& out) {
  return optional_list_of(value, name, out, to_i64);
}

bool optional_bool(PyObject* value, const char* name, bool& out) {
  if (value == nullptr) return true;
  const std::optional<bool> given = bool_argument(value, name);
  if (given) out = *given;
  return given.has_value();
}

}  // namespace vesk::py
