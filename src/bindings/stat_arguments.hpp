// Argument conversions and the result of the stat methods of Demo
// (_calculate_hero_stats, _calculate_ability_stats, _imbues).
//
// Each converter returns nothing with a Python error set; a list converter
// names the argument in its TypeError ("argument '{name}': {message}") and
// never takes a str or bytes as a list.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bindings/arguments.hpp"
#include "bindings/owned_ref.hpp"
#include "bindings/python.hpp"
#include "game/demo/parser.hpp"
#include "game/hero_stats/calculation_error.hpp"

namespace vesk::py {

// The items of a list argument: any sequence but a str (or bytes).
std::optional<OwnedRef> sequence_argument(PyObject* value, const char* name);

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

// Element converters: a Python int within the type's range (OverflowError
// outside it), a str as UTF-8.
std::optional<std::int32_t> to_i32(PyObject* value);
std::optional<std::int64_t> to_i64(PyObject* value);
std::optional<std::uint64_t> to_u64(PyObject* value);
std::optional<std::uint32_t> to_u32(PyObject* value);
std::optional<std::string> to_text(PyObject* value);

// A None for an optional list is the same as leaving it out.
inline PyObject* given_or_none(PyObject* value) {
  return value == Py_None ? nullptr : value;
}

// The leading arguments of every stat method, `directory` and `ticks`; false
// with the error set.
bool directory_and_ticks(PyObject* directory, PyObject* ticks, std::filesystem::path& directory_out,
                         std::vector<std::int32_t>& ticks_out);
// The `steam_ids` filter: absent or None is no filter; false with the error set.
bool steam_ids_argument(PyObject* value, std::optional<std::vector<std::uint64_t>>& out);

// The `stats` list and the optional `mode` (left out: "current" stays in
// `mode_out`); false with the error set.
bool stats_and_mode(PyObject* stats, PyObject* mode, std::vector<std::string>& stats_out,
                    std::string& mode_out);
// An optional id filter: absent or None is no filter; false with the error
// set.
bool optional_list(PyObject* value, const char* name,
                   std::optional<std::vector<std::uint32_t>>& out);
bool optional_list(PyObject* value, const char* name,
                   std::optional<std::vector<std::int64_t>>& out);
// An optional switch: absent keeps `out`; false with the error set.
bool optional_bool(PyObject* value, const char* name, bool& out);

// The JSON text as a str, or ValueError with the error's text (bytes that are
// not UTF-8 replaced).
PyObject* json_result(const std::expected<std::string, CalculationError>& json);

using StatPass = std::function<std::expected<std::string, CalculationError>(const Parser&)>;

// Runs the pass on the Demo's parser under a shared borrow with the
// interpreter lock released; the result as json_result gives it.
PyObject* run_stat_pass(PyObject* self, const StatPass& pass);

}  // namespace vesk::py
