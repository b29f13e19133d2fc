/*
 * Converts demo ticks into elapsed seconds, match-clock seconds and clock strings for Python. Each
 * entry point takes the demo's exclusive borrow, then fills three cached facts in the record on
 * demand: the paused ticks, the game-over scan and the match clock at the game-over tick. Each
 * fact comes from an `ensure_` helper that returns at once when the fact is already present.
 * Pre-game seconds come from the elapsed seconds at game over and that clock, and match seconds
 * subtract them from a tick's elapsed seconds; regulation length prefers the clock and falls back
 * to active ticks. Failures come back as false and become nullptr in the wrappers.
 */
#include "bindings/demo_time.hpp"

#include <cmath>
#include <optional>
#include <span>
#include <string>

#include "bindings/arguments.hpp"
#include "bindings/borrow.hpp"
#include "bindings/clock_text.hpp"
#include "bindings/datasets.hpp"
#include "bindings/demo.hpp"
#include "bindings/demo_players.hpp"
#include "bindings/exceptions.hpp"
#include "bindings/gil.hpp"
#include "bindings/to_py_err.hpp"
#include "game/demo/match_clock.hpp"
#include "game/demo/match_time.hpp"

namespace vesk::py {

namespace {

// Takes the interpreter lock for its lifetime unless the thread holds it already.
class HoldGil {
 public:
  // PyGILState_Ensure works whether or not the thread already holds the lock. The saved state lets
  // the destructor restore exactly the prior state, so nesting under a caller that holds the lock
  // does no harm.
  HoldGil() : state_(PyGILState_Ensure()) {}
  ~HoldGil() { PyGILState_Release(state_); }
  // A copy would release the same saved state twice.
  HoldGil(const HoldGil&) = delete;
  HoldGil& operator=(const HoldGil&) = delete;

 private:
  PyGILState_STATE state_;
};

// Builds the paused ticks from world_ticks when they are not there yet, asking the dataset
// loader for world_ticks first (a cached frame is taken as it is); false with the Python error
// set. Callers without the interpreter lock may call it too: it takes the lock itself.
bool ensure_paused_ticks_built(Demo& demo) {
  // Once built, the paused ticks are reused for the life of the record, and nothing below runs
  // again.
  if (demo.paused_ticks) return true;
  HoldGil gil;
  constexpr Dataset kWorldTicks[] = {Dataset::world_ticks};
  // A one-element list asks the loader for world_ticks alone.
  if (!load_datasets(demo, kWorldTicks)) return false;
  const support::DataFrame* world_ticks = loaded_frame(demo, Dataset::world_ticks);
  if (world_ticks == nullptr) return false;
  auto paused = paused_ticks_of(*world_ticks);
  if (!paused) {
    // The parse failure becomes InvalidDemoError with the reason appended; the record stays
    // without paused ticks, so the next call tries again.
    raise(ExceptionKind::InvalidDemo, "Failed to read pause state: " + paused.error().message);
    return false;
  }
  demo.paused_ticks = std::move(*paused);
  return true;
}

// Precondition: ensure_paused_ticks_built has succeeded on this record, because the optional is
// dereferenced without a check.
std::span<const int32_t> paused(const Demo& demo) {
  return *demo.paused_ticks;
}

// Fills the match clock at game over once. The always-event scan runs first, and `game_over` is
// read only after it; with no game over the clock stays empty and nothing is decoded. The scanned
// flag is set only on success, so an error leaves the record to retry, while an empty result is
// remembered.
bool ensure_game_over_match_clock_scanned(Demo& demo) {
  if (demo.game_over_clock_scanned) return true;
  if (auto scanned = ensure_always_events_scanned(demo); !scanned) {
    raise_error(scanned.error());
    return false;
  }
  std::optional<float> clock;
  if (demo.game_over) {
    // Decodes up to the game-over tick to read the clock there; the flag keeps this costly step
    // from repeating.
    auto read = scan_match_clock(*demo.parser, demo.game_over->tick);
    if (!read) {
      raise_error(read.error());
      return false;
    }
    clock = *read;
  }
  demo.game_over_match_clock = clock;
  demo.game_over_clock_scanned = true;
  return true;
}

// The pre-game seconds, nothing when absent; false with the Python error set.
bool pregame_seconds(Demo& demo, std::optional<double>& out) {
  // Cleared first so that an early return with true means the value is absent, which is distinct
  // from the false failure result.
  out.reset();
  // A zero tick rate scans nothing and reports no pre-game, which the getters expose as None.
  if (demo.tick_rate == 0) return true;
  if (!ensure_game_over_match_clock_scanned(demo)) return false;
  // No game over, or no clock at it, means the pre-game is unknown; this is not an error.
  if (!demo.game_over || !demo.game_over_match_clock) return true;
  if (!ensure_paused_ticks_built(demo)) return false;
  // Per the `pregame_seconds` docstring, this is the unpaused seconds at game over minus the clock
  // there: 1900 s elapsed with the clock at 1800 gives 100. The docstring gives a negative offset
  // as None.
  out = pregame_seconds_of(active_seconds(paused(demo), demo.game_over->tick, demo.tick_rate),
                           *demo.game_over_match_clock);
  return true;
}

bool tick_to_match_seconds(Demo& demo, int32_t tick, std::optional<double>& out) {
  std::optional<double> pregame;
  // The pre-game call also settles the zero-tick-rate case: the pre-game is then empty and the
  // result is None.
  if (!pregame_seconds(demo, pregame)) return false;
  out.reset();
  if (!pregame) return true;
  // The pre-game path has already built the paused ticks, so this is a cheap check that keeps the
  // dereference in `paused` valid.
  if (!ensure_paused_ticks_built(demo)) return false;
  // Example: with a pre-game of 100 s, a tick at 130 unpaused seconds reads 30, and a tick at 88
  // reads -12, which is the pre-game countdown.
  out = active_seconds(paused(demo), tick, demo.tick_rate) - *pregame;
  return true;
}

bool regulation_seconds(Demo& demo, std::optional<float>& out) {
  out.reset();
  // A zero tick rate gives no regulation length, reported as None.
  if (demo.tick_rate == 0) return true;
  if (!ensure_game_over_match_clock_scanned(demo)) return false;
  // The clock read at game over is used as it is whenever it is present.
  if (demo.game_over_match_clock) {
    out = demo.game_over_match_clock;
    return true;
  }
  if (!demo.game_over) return true;
  if (!ensure_paused_ticks_built(demo)) return false;
  // Fallback: the unpaused ticks up to game over, converted with the tick rate. It can include
  // pre-game recording time, as VESK_REGULATION_NOTE warns.
  out =
      regulation_fallback_seconds(active_ticks(paused(demo), demo.game_over->tick), demo.tick_rate);
  return true;
}

// Runs `work(demo, tick)` under the exclusive borrow with the one `tick` argument converted
// after the borrow is taken.
template <class Work>
PyObject* with_tick(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                    const Signature& signature, Work work) {
  // One slot, matching the single parameter in kTickParam.
  PyObject* values[1];
  if (!match_arguments(signature, args, nargs, kwnames, values)) return nullptr;
  const auto borrow = ExclusiveBorrow::take(demo_borrow(self));
  if (!borrow) return nullptr;
  const auto tick = int32_argument(values[0], "tick");
  if (!tick) return nullptr;
  return work(demo_record(self), *tick);
}

// Runs `work` on the record under the exclusive borrow; when the borrow cannot be taken it returns
// nullptr without calling `work`.
template <class Work>
PyObject* exclusive(PyObject* self, Work work) {
  const auto borrow = ExclusiveBorrow::take(demo_borrow(self));
  if (!borrow) return nullptr;
  return work(demo_record(self));
}

// The lone `tick` parameter, which can be passed by position or by keyword.
constexpr Param kTickParam[] = {{"tick", ParamKind::PositionalOrKeyword, true}};

// An empty optional becomes None; a value becomes a new float.
PyObject* optional_float(std::optional<double> value) {
  if (!value) Py_RETURN_NONE;
  return PyFloat_FromDouble(*value);
}

// The length comes from the string's size, so the whole text is copied, including any embedded NUL
// bytes.
PyObject* new_text(const std::string& text) {
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

}  // namespace

PyObject* demo_tick_to_seconds(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  static constexpr Signature kSignature{"tick_to_seconds", kTickParam};
  return with_tick(self, args, nargs, kwnames, kSignature,
                   [](Demo& demo, int32_t tick) -> PyObject* {
                     // With no tick rate, seconds read 0.0 and the paused ticks are never built.
                     if (demo.tick_rate == 0) return PyFloat_FromDouble(0.0);
                     if (!ensure_paused_ticks_built(demo)) return nullptr;
                     // The result excludes paused ticks, so a pause between tick 0 and `tick` does
                     // not add to it.
                     return PyFloat_FromDouble(active_seconds(paused(demo), tick, demo.tick_rate));
                   });
}

PyObject* demo_tick_to_clock_time(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kwnames) {
  static constexpr Signature kSignature{"tick_to_clock_time", kTickParam};
  return with_tick(
      self, args, nargs, kwnames, kSignature, [](Demo& demo, int32_t tick) -> PyObject* {
        // The same zero-rate rule as tick_to_seconds, formatted as a clock string.
        if (demo.tick_rate == 0) return new_text(clock_text(0.0));
        if (!ensure_paused_ticks_built(demo)) return nullptr;
        return new_text(clock_text(active_seconds(paused(demo), tick, demo.tick_rate)));
      });
}

PyObject* demo_tick_to_match_seconds(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                     PyObject* kwnames) {
  static constexpr Signature kSignature{"tick_to_match_seconds", kTickParam};
  return with_tick(self, args, nargs, kwnames, kSignature,
                   [](Demo& demo, int32_t tick) -> PyObject* {
                     std::optional<double> seconds;
                     if (!tick_to_match_seconds(demo, tick, seconds)) return nullptr;
                     return optional_float(seconds);
                   });
}

PyObject* demo_tick_to_match_clock(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kwnames) {
  static constexpr Signature kSignature{"tick_to_match_clock", kTickParam};
  return with_tick(self, args, nargs, kwnames, kSignature,
                   [](Demo& demo, int32_t tick) -> PyObject* {
                     std::optional<double> seconds;
                     if (!tick_to_match_seconds(demo, tick, seconds)) return nullptr;
                     if (!seconds) Py_RETURN_NONE;
                     // signed_clock_text keeps the sign, so pre-game ticks read as a countdown
                     // such as "-0:12".
                     return new_text(signed_clock_text(*seconds));
                   });
}

namespace {

// A member built from the pre-game seconds (None when they are absent).
template <class Convert>
PyObject* from_pregame(PyObject* self, Convert convert) {
  return exclusive(self, [&](Demo& demo) -> PyObject* {
    std::optional<double> pregame;
    if (!pregame_seconds(demo, pregame)) return nullptr;
    if (!pregame) Py_RETURN_NONE;
    return convert(demo, *pregame);
  });
}

// A member built from the regulation seconds (None when they are absent).
template <class Convert>
PyObject* from_regulation(PyObject* self, Convert convert) {
  return exclusive(self, [&](Demo& demo) -> PyObject* {
    std::optional<float> seconds;
    if (!regulation_seconds(demo, seconds)) return nullptr;
    if (!seconds) Py_RETURN_NONE;
    return convert(demo, *seconds);
  });
}

}  // namespace

PyObject* demo_get_pregame_seconds(PyObject* self, void*) {
  return from_pregame(self, [](Demo&, double pregame) { return PyFloat_FromDouble(pregame); });
}

PyObject* demo_get_game_start_tick(PyObject* self, void*) {
  return from_pregame(self, [](Demo& demo, double pregame) {
    // Per the game_start_tick docstring, this is pre-game seconds times the tick rate, rounded:
    // 100.4 s at 64 ticks per second gives 6425.6, read as 6426.
    return PyLong_FromLong(game_start_tick_of(pregame, demo.tick_rate));
  });
}

PyObject* demo_get_regulation_seconds(PyObject* self, void*) {
  return from_regulation(
      self, [](Demo&, float seconds) { return PyFloat_FromDouble(static_cast<double>(seconds)); });
}

PyObject* demo_get_regulation_ticks(PyObject* self, void*) {
  return from_regulation(self, [](Demo& demo, float seconds) {
    // regulation_ticks_of turns the regulation seconds back into a tick count with the tick rate.
    return PyLong_FromLong(regulation_ticks_of(seconds, demo.tick_rate));
  });
}

PyObject* demo_get_regulation_clock_time(PyObject* self, void*) {
  return from_regulation(self, [](Demo&, float seconds) {
    // The same regulation seconds, formatted by clock_text.
    return new_text(clock_text(static_cast<double>(seconds)));
  });
}

}  // namespace vesk::py
