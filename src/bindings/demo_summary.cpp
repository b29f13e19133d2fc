/*
 * Answers `Demo.summary()`: under the exclusive borrow it makes sure the record holds the summary
 * frames, reading them from the parser with the players' account map only when none are cached. It
 * then turns each of the six frames into a new polars frame and puts them in a fresh dict.
 */
#include "bindings/demo_summary.hpp"

#include <array>
#include <string_view>
#include <utility>
#include <variant>

#include "bindings/borrow.hpp"
#include "bindings/demo.hpp"
#include "bindings/demo_players.hpp"
#include "bindings/exceptions.hpp"
#include "bindings/gil.hpp"
#include "bindings/owned_ref.hpp"
#include "bindings/polars_frame.hpp"
#include "bindings/to_py_err.hpp"
#include "game/summary/summary.hpp"

namespace vesk::py {

namespace {

// Fills the record's summary when it is empty; false with the Python error set on failure.
bool ensure_summary(Demo& demo) {
  if (demo.summary_frames) return true;
  const auto players = demo_players(demo);
  if (!players) return false;
  const auto accounts = account_map_of(*players);
  if (!accounts) {
    raise(ExceptionKind::DemoMessage, accounts.error().message);
    return false;
  }
  // The decode runs with the interpreter lock released; only the parser and the account map are
  // used inside it.
  auto frames = without_gil([&] { return read_summary(*demo.parser, *accounts); });
  if (!frames) {
    // The failure is a variant: a general Error goes through raise_error, and a
    // SummaryMessageError becomes DemoMessageError with its text.
    if (const auto* error = std::get_if<Error>(&frames.error())) {
      raise_error(*error);
    } else {
      raise(ExceptionKind::DemoMessage, std::get<SummaryMessageError>(frames.error()).message);
    }
    return false;
  }
  demo.summary_frames = std::move(*frames);
  return true;
}

}  // namespace

PyObject* demo_summary(PyObject* self, PyObject*) {
  const auto borrow = ExclusiveBorrow::take(demo_borrow(self));
  if (!borrow) return nullptr;
  Demo& demo = demo_record(self);
  if (!ensure_summary(demo)) return nullptr;
  const SummaryFrames& frames = *demo.summary_frames;
  const std::array<std::pair<const char*, const support::DataFrame*>, 6> entries = {{
      {"snapshots", &frames.snapshots},
      {"last_hits", &frames.last_hits},
      {"objectives", &frames.objectives},
      {"damage", &frames.damage},
      {"healing", &frames.healing},
      {"gold_sources", &frames.gold_sources},
  }};
  OwnedRef dict = OwnedRef::steal(PyDict_New());
  if (!dict) return nullptr;
  for (const auto& [key, frame] : entries) {
    OwnedRef value = OwnedRef::steal(frame_to_polars(*frame));
    // On a failure the OwnedRefs drop the partial dict and value, and nullptr leaves the Python
    // error set; the cached frames stay for the next call.
    if (!value || PyDict_SetItemString(dict.get(), key, value.get()) < 0) return nullptr;
  }
  return dict.release();
}

}  // namespace vesk::py
