// Argument conversions shared by the stat methods (Demo._calculate_hero_stats and
// Demo._calculate_ability_stats), and their result.
//
// Converted with the interpreter lock held: a value of the wrong type raises TypeError
// "argument '{name}': {message}"; a list is any sequence but a str (or bytes); integers out
// of an element's range raise OverflowError. The result of a pass is its JSON text as a str,
// or its failure raised as ValueError with the error's text, decoded with replacement
// characters where it quotes bytes that are not UTF-8.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bindings/demo.hpp"
#include "bindings/gil.hpp"
#include "bindings/python.hpp"
#include "game/hero_stats/calculation_error.hpp"

namespace vesk::py {

// The arguments every stat method starts with.
struct StatArguments {
  std::filesystem::path directory;
  std::vector<std::int32_t> ticks;
  std::vector<std::string> stats;
  std::string mode = "current";
};

// given[0] to given[3]: directory, ticks, stats and mode (null when left out).
std::optional<StatArguments> stat_arguments(std::span<PyObject* const> given);

// An optional filter: left out (null) or None leaves `out` empty; otherwise a list. False with
// an error set.
bool optional_list(PyObject* value, const char* name,
                   std::optional<std::vector<std::uint64_t>>& out);
bool optional_list(PyObject* value, const char* name,
                   std::optional<std::vector<std::uint32_t>>& out);
bool optional_list(PyObject* value, const char* name,
                   std::optional<std::vector<std::int64_t>>& out);
// An optional switch: left out (null) keeps `out`. False with an error set.
bool optional_bool(PyObject* value, const char* name, bool& out);

PyObject* stat_pass_result(const std::expected<std::string, CalculationError>& json);

// stat_arguments moved into a request's fields of the same names.
template <class Request>
bool take_stat_arguments(std::span<PyObject* const> given, Request& request) {
  auto head = stat_arguments(given);
  if (!head) return false;
  request.directory = std::move(head->directory);
  request.ticks = std::move(head->ticks);
  request.stats = std::move(head->stats);
  request.mode = std::move(head->mode);
  return true;
}

// json(parser) on the Demo's parser, under a shared borrow and with the lock released.
template <class Pass>
PyObject* run_stat_pass(PyObject* self, Pass&& json) {
  const auto borrow = SharedBorrow::take(demo_borrow(self));
  if (!borrow) return nullptr;
  const Parser& parser = *demo_record(self).parser;
  return stat_pass_result(without_gil([&] { return json(parser); }));
}

}  // namespace vesk::py
