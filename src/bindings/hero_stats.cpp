#include "bindings/hero_stats.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "bindings/arguments.hpp"
#include "bindings/demo.hpp"
#include "bindings/gil.hpp"
#include "bindings/owned_ref.hpp"
#include "game/hero_stats/hero_stat_pass.hpp"

namespace vesk::py {

namespace {

// The items of a list argument: any sequence but a str (or bytes).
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

// Each element through `convert`, which returns nothing with an error set.
template <class T, class Convert>
std::optional<std::vector<T>> list_argument(PyObject* value, const char* name, Convert convert) {
  auto items = sequence_argument(value, name);
  if (!items) return std::nullopt;
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(items->get());
  PyObject** elements = PySequence_Fast_ITEMS(items->get());
  std::vector<T> out;
  out.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    std::optional<T> element = convert(elements[i]);
    if (!element) {
      argument_error(name);
      return std::nullopt;
    }
    out.push_back(std::move(*element));
  }
  return out;
}

bool is_int(PyObject* value) {
  if (PyLong_Check(value)) return true;
  PyErr_Format(PyExc_TypeError, "'%.200s' object cannot be interpreted as an integer",
               Py_TYPE(value)->tp_name);
  return false;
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

// A None for an optional list is the same as leaving it out.
PyObject* given_or_none(PyObject* value) {
  return value == Py_None ? nullptr : value;
}

}  // namespace

PyObject* demo_calculate_hero_stats(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                    PyObject* kwnames) {
  static constexpr Param kParams[] = {
      {"directory", ParamKind::PositionalOrKeyword, true},
      {"ticks", ParamKind::PositionalOrKeyword, true},
      {"stats", ParamKind::KeywordOnly, true},
      {"mode", ParamKind::KeywordOnly, false},
      {"steam_ids", ParamKind::KeywordOnly, false},
      {"heroes", ParamKind::KeywordOnly, false},
      {"explain", ParamKind::KeywordOnly, false},
      {"strict", ParamKind::KeywordOnly, false},
  };
  static constexpr Signature kSignature{"_calculate_hero_stats", kParams};
  std::array<PyObject*, std::size(kParams)> given{};
  if (!match_arguments(kSignature, args, nargs, kwnames, given)) return nullptr;

  HeroStatRequest request;
  auto directory = path_argument(given[0], "directory");
  if (!directory) return nullptr;
  request.directory = std::move(*directory);
  auto ticks = list_argument<std::int32_t>(given[1], "ticks", to_i32);
  if (!ticks) return nullptr;
  request.ticks = std::move(*ticks);
  auto stats = list_argument<std::string>(given[2], "stats", to_text);
  if (!stats) return nullptr;
  request.stats = std::move(*stats);
  if (given[3] != nullptr) {
    const auto mode = str_argument(given[3], "mode");
    if (!mode) return nullptr;
    request.mode = std::string(*mode);
  }
  if (PyObject* value = given_or_none(given[4])) {
    auto ids = list_argument<std::uint64_t>(value, "steam_ids", to_u64);
    if (!ids) return nullptr;
    request.steam_ids = std::move(*ids);
  }
  if (PyObject* value = given_or_none(given[5])) {
    auto heroes = list_argument<std::int64_t>(value, "heroes", to_i64);
    if (!heroes) return nullptr;
    request.heroes = std::move(*heroes);
  }
  if (given[6] != nullptr) {
    const auto explain = bool_argument(given[6], "explain");
    if (!explain) return nullptr;
    request.explain = *explain;
  }
  if (given[7] != nullptr) {
    const auto strict = bool_argument(given[7], "strict");
    if (!strict) return nullptr;
    request.strict = *strict;
  }

  const auto borrow = SharedBorrow::take(demo_borrow(self));
  if (!borrow) return nullptr;
  const Parser& parser = *demo_record(self).parser;
  return stat_pass_result(without_gil([&] { return hero_stats_json(parser, std::move(request)); }));
}

PyObject* stat_pass_result(const std::expected<std::string, CalculationError>& json) {
  if (!json) {
    const std::string text = json.error().to_string();
    OwnedRef message = OwnedRef::steal(
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
    if (message) PyErr_SetObject(PyExc_ValueError, message.get());
    return nullptr;
  }
  return PyUnicode_DecodeUTF8(json->data(), static_cast<Py_ssize_t>(json->size()), "replace");
}

}  // namespace vesk::py
