/*
 * Answers the Demo members about who played, the bans and how the game ended, each under the
 * exclusive borrow because each may fill a lazy field. ensure_always_events_scanned runs
 * scan_always_events at most once per success and stores the game-over facts and banned hero ids
 * together. demo_players feeds that scan's game-over tick into read_players_frame and caches the
 * frame. The players and banned-heroes paths run their scans through without_gil, and Python
 * errors are raised only after the lock is back.
 */
#include "bindings/demo_players.hpp"

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "bindings/borrow.hpp"
#include "bindings/exceptions.hpp"
#include "bindings/gil.hpp"
#include "bindings/package_calls.hpp"
#include "bindings/polars_frame.hpp"
#include "bindings/to_py_err.hpp"
#include "game/demo/always_events.hpp"
#include "game/players/banned_heroes.hpp"
#include "game/players/players_frame.hpp"
#include "support/try.hpp"

namespace vesk::py {

namespace {

PyObject* raise_frame_error(const support::FrameError& error) {
  // Frame-building failures surface as the InvalidDemo exception, with the frame error's message
  // after a fixed prefix.
  raise(ExceptionKind::InvalidDemo, "Failed to create DataFrame: " + error.message);
  return nullptr;
}

// vesk.hero_names() as hero id -> name; a later equal key replaces the earlier name.
bool read_hero_names(HeroNames& names) {
  return read_id_names("hero_names", [&](PyObject* key, std::string_view name) {
    const long long id = PyLong_AsLongLong(key);
    // A key that is not a usable integer returns false, leaving the conversion's exception set.
    if (id == -1 && PyErr_Occurred()) return false;
    names[id] = std::string(name);
    return true;
  });
}

// Runs `read` on the record under the exclusive borrow.
template <class Read>
PyObject* exclusive(PyObject* self, Read&& read) {
  const auto borrow = ExclusiveBorrow::take(demo_borrow(self));
  if (!borrow) return nullptr;
  return std::forward<Read>(read)(demo_record(self));
}

// The game-over fact `pick` reads, or None; the scan runs first when needed.
template <class Pick>
PyObject* game_over_fact(PyObject* self, Pick pick) {
  // Exclusive rather than shared because the scan may write game_over, banned_hero_ids and the
  // scanned flag; here the scan runs with the interpreter lock held.
  return exclusive(self, [&](Demo& demo) -> PyObject* {
    if (auto scanned = ensure_always_events_scanned(demo); !scanned) {
      return raise_error(scanned.error());
    }
    // No game-over event found gives None, for both game_over_tick and winning_team_num.
    if (!demo.game_over) Py_RETURN_NONE;
    return PyLong_FromLong(pick(*demo.game_over));
  });
}

}  // namespace

Result<void> ensure_always_events_scanned(Demo& demo) {
  // The flag, not game_over, marks completion, so a demo whose scan found no game over is not
  // scanned again.
  if (demo.always_events_scanned) return {};
  VESK_TRY_ASSIGN(AlwaysEvents found, scan_always_events(*demo.parser));
  // Fields are written only after the scan has produced its result, and the flag last.
  demo.game_over = found.game_over;
  demo.banned_hero_ids = std::move(found.banned_hero_ids);
  demo.always_events_scanned = true;
  return {};
}

std::optional<support::DataFrame> demo_players(Demo& demo) {
  // A cached frame returns at once, skipping both scans.
  if (demo.players_frame) return *demo.players_frame;
  if (auto scanned = without_gil([&] { return ensure_always_events_scanned(demo); }); !scanned) {
    raise_error(scanned.error());
    return std::nullopt;
  }
  std::optional<int32_t> game_over_tick;
  // Without a game-over event the tick stays empty, and the frame read gets only total_ticks
  // alongside it.
  if (demo.game_over) game_over_tick = demo.game_over->tick;
  auto frame = without_gil(
      [&] { return read_players_frame(*demo.parser, game_over_tick, demo.total_ticks); });
  if (!frame) {
    // The error is a variant: a demo Error goes through raise_error, a FrameError through
    // raise_frame_error.
    if (const auto* error = std::get_if<Error>(&frame.error())) {
      raise_error(*error);
    } else {
      raise_frame_error(std::get<support::FrameError>(frame.error()));
    }
    return std::nullopt;
  }
  // Cached only on success, so a failed build is tried again on the next access.
  demo.players_frame = std::move(*frame);
  return *demo.players_frame;
}

PyObject* demo_get_players(PyObject* self, void*) {
  return exclusive(self, [](Demo& demo) -> PyObject* {
    const auto frame = demo_players(demo);
    if (!frame) return nullptr;
    return frame_to_polars(*frame);
  });
}

PyObject* demo_get_banned_heroes(PyObject* self, void*) {
  return exclusive(self, [](Demo& demo) -> PyObject* {
    if (auto scanned = without_gil([&] { return ensure_always_events_scanned(demo); }); !scanned) {
      return raise_error(scanned.error());
    }
    // A function-local static empty list serves when the scan stored no ban list, so a missing
    // list reads as no bans.
    static const std::vector<uint32_t> kNone;
    const std::vector<uint32_t>& ids = demo.banned_hero_ids ? *demo.banned_hero_ids : kNone;
    HeroNames names;
    // No bans, no call: the package's name catalog need not even be there.
    if (!ids.empty() && !read_hero_names(names)) return nullptr;
    const auto frame = banned_heroes_frame(ids, names);
    if (!frame) return raise_frame_error(frame.error());
    return frame_to_polars(*frame);
  });
}

PyObject* demo_get_game_over_tick(PyObject* self, void*) {
  return game_over_fact(self, [](const GameOver& over) { return over.tick; });
}

PyObject* demo_get_winning_team_num(PyObject* self, void*) {
  return game_over_fact(self, [](const GameOver& over) { return over.winning_team; });
}

}  // namespace vesk::py
