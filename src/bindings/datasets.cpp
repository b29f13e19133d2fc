/*
 * Loads a Demo's datasets and exposes them to Python. load_datasets first reads, with the lock
 * held, the Python-side inputs a pass needs (breakable names, stat-modifier types). It then
 * releases the lock and runs a snapshot build and a filtered pass, on two threads when both are
 * needed. An exception thrown by either is caught into an Outcome and rethrown on the calling
 * thread, and the results are taken in a fixed order: snapshots are stored first, then the pass
 * setup, walk and completion are checked. demo_get_dataset and demo_load hold an exclusive borrow
 * of the demo across loading; loaded_frame reads the cache afterwards, and dataset_doc serves the
 * property docstrings.
 */
#include "bindings/datasets.hpp"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bindings/arguments.hpp"
#include "bindings/borrow.hpp"
#include "bindings/demo.hpp"
#include "bindings/exceptions.hpp"
#include "bindings/gil.hpp"
#include "bindings/owned_ref.hpp"
#include "bindings/package_calls.hpp"
#include "bindings/polars_frame.hpp"
#include "bindings/snapshots.hpp"
#include "bindings/to_py_err.hpp"
#include "game/catalog/stat_modifiers.hpp"
#include "game/datasets/completion.hpp"
#include "game/datasets/needs.hpp"
#include "game/datasets/pass.hpp"

namespace vesk::py {

namespace {

// vesk.breakable_names() as subclass id -> name; a later equal key replaces the earlier value.
bool read_breakable_names(std::unordered_map<uint32_t, std::string>& names) {
  // Each key must be a Python int that fits in 32 unsigned bits; bool passes, since PyLong_Check
  // accepts subclasses of int. A rejected key returns false with a TypeError or OverflowError set.
  return read_id_names("breakable_names", [&](PyObject* key, std::string_view name) {
    if (!PyLong_Check(key)) {
      PyErr_Format(PyExc_TypeError, "'%.200s' object cannot be interpreted as an integer",
                   Py_TYPE(key)->tp_name);
      return false;
    }
    // On error this returns all ones and raises OverflowError (negative, or above 2^64-1), so
    // PyErr_Occurred tells a failure from a genuine maximum value.
    const unsigned long long id = PyLong_AsUnsignedLongLong(key);
    if (PyErr_Occurred()) return false;
    // e.g. 4294967296 survives the 64-bit conversion but is rejected here.
    if (id > UINT32_MAX) {
      PyErr_SetString(PyExc_OverflowError, "breakable id out of range for u32");
      return false;
    }
    names[static_cast<uint32_t>(id)] = std::string(name);
    return true;
  });
}

// The stat-modifier types of the catalog directory vesk.data.update() returns.
std::optional<StatModifierTypes> read_stat_modifier_types() {
  OwnedRef result = call_package("vesk.data", "update");
  if (!result) return std::nullopt;
  // A null name leaves a TypeError about a result that is not a path as it is, instead of blaming
  // an argument.
  const std::optional<std::filesystem::path> directory = directory_argument(result.get(), nullptr);
  if (!directory) return std::nullopt;
  auto types = StatModifierTypes::from_directory(*directory);
  if (!types) {
    // The temporary string lives to the end of the statement, long enough for PyErr_SetString to
    // copy its text.
    PyErr_SetString(PyExc_ValueError, types.error().to_string().c_str());
    return std::nullopt;
  }
  return std::move(*types);
}

void raise_dataset_error(const DatasetError& error) {
  // Message errors become DemoMessage; every other kind becomes InvalidDemo.
  raise(error.kind == DatasetError::Kind::Message ? ExceptionKind::DemoMessage
                                                  : ExceptionKind::InvalidDemo,
        error.message);
}

// The outcome of work run away from the caller: what it left, or the exception it ended with,
// kept to be rethrown on the calling thread (with the interpreter lock held) in its turn.
class Outcome {
 public:
  template <class Work>
  void run(Work&& work) noexcept {
    // Catching everything keeps the noexcept promise, so no exception escapes a thread, which
    // would call std::terminate, or the lock-released region.
    try {
      std::forward<Work>(work)();
    } catch (...) {
      thrown_ = std::current_exception();
    }
  }
  // Does nothing when the work ended normally; otherwise the caller sees the exception as if the
  // work had thrown it here, on the thread that holds the lock.
  void rethrow() const {
    if (thrown_) std::rethrow_exception(thrown_);
  }

 private:
  std::exception_ptr thrown_;
};

struct SnapshotRun : Outcome {
  // Stays empty only when the build threw; the reader calls rethrow first, so once that returns
  // the optional holds a value.
  std::optional<SnapshotBuild> result;

  template <class Build>
  void run(Build&& build) noexcept {
    Outcome::run([&] { result = build(); });
  }
};

struct FilteredRun : Outcome {
  // Filled in order: setup, then acc and walked only when setup succeeded. A failed setup leaves
  // both of the others empty, which is why setup is checked before walked.
  std::optional<Result<PassSetup>> setup;
  std::optional<PassAccumulators> acc;
  std::optional<Result<void>> walked;
};

// Runs `side` on a thread of its own and `main` on this one, and returns when both have ended.
// Neither may throw. When no thread can be started, side runs first, then main.
template <class Side, class Main>
void run_side_by_side(const Side& side, const Main& main) {
  // `side` is copied into the thread; both lambdas capture by reference, so the join below must
  // come before anything they capture goes away.
  std::optional<std::thread> thread;
  try {
    thread.emplace(side);
  } catch (const std::exception&) {
    side();
  }
  main();
  if (thread) thread->join();
}

}  // namespace

bool load_datasets(Demo& demo, std::span<const Dataset> requested) {
  // A street-brawl dataset asked of another game mode fails before any input is read or any pass
  // runs.
  if (refuses_street_brawl(requested, demo.game_mode)) {
    raise(ExceptionKind::NotStreetBrawl,
          "Street brawl datasets are only available for street brawl demos (game_mode=4)");
    return false;
  }
  const DatasetNeeds needs = compute_needs(requested, demo.dataset_cache);
  // Nothing to compute returns true without calling into Python or walking the demo.
  if (!needs.any()) return true;

  PassInputs inputs;
  // Both inputs call into Python, so they are read now, before the lock is released for the
  // passes.
  if (needs[Dataset::breakables] && !read_breakable_names(inputs.breakable_names)) return false;
  if (needs[Dataset::stat_modifier_events]) {
    inputs.stat_modifier_types = read_stat_modifier_types();
    if (!inputs.stat_modifier_types) return false;
  }

  // The snapshot pass and the filtered pass each walk the demo with a session of their own, so
  // they run at the same time; what they leave is then taken in the order of a snapshot pass
  // followed by a filtered one, which decides what is raised and what is cached.
  const snapshots::SnapshotFlags snapshot_needs =
      snapshots_needed(demo, snapshot_flags(needs).packed());
  const bool pass_needed = needs.any_pass_dataset();
  SnapshotRun snapshot_run;
  FilteredRun filtered_run;
  // No Python API may be used inside; exceptions are captured by the runs and errors are kept as
  // results, to be raised after the lock is back.
  without_gil([&] {
    const auto snapshot_pass = [&] {
      snapshot_run.run([&] { return build_snapshots(demo, snapshot_needs); });
    };
    const auto filtered_pass = [&] {
      filtered_run.run([&] {
        // prepare_pass reads `inputs` before it is moved into the accumulators, so the move must
        // stay after this call and after the success check.
        filtered_run.setup = prepare_pass(*demo.parser, needs, demo.always_events_scanned, inputs);
        if (!*filtered_run.setup) return;
        filtered_run.acc.emplace(std::move(inputs));
        filtered_run.walked =
            run_filtered_pass(*demo.parser, **filtered_run.setup, *filtered_run.acc);
      });
    };
    // With only one kind of work needed, it runs on this thread alone and no thread is started.
    if (!snapshot_needs.any()) return filtered_pass();
    if (!pass_needed) return snapshot_pass();
    run_side_by_side(snapshot_pass, filtered_pass);
  });

  // The snapshot outcome is taken first: its exception or error wins when both runs fail, and
  // snapshots are stored even when the filtered pass then fails.
  if (snapshot_needs.any()) {
    snapshot_run.rethrow();
    if (!*snapshot_run.result) {
      raise_snapshot_error(snapshot_run.result->error());
      return false;
    }
    store_snapshots(demo, std::move(**snapshot_run.result));
  }
  if (!pass_needed) return true;
  filtered_run.rethrow();
  // The setup must be checked before `walked`, which stays empty when the setup failed.
  if (!*filtered_run.setup) {
    raise_error(filtered_run.setup->error());
    return false;
  }
  if (!*filtered_run.walked) {
    raise_error(filtered_run.walked->error());
    return false;
  }
  auto done = complete_pass(
      std::move(*filtered_run.acc), **filtered_run.setup,
      {demo.dataset_cache, demo.game_over, demo.banned_hero_ids, demo.always_events_scanned});
  // A completion failure is raised through raise_dataset_error as DemoMessage or InvalidDemo.
  if (!done) {
    raise_dataset_error(done.error());
    return false;
  }
  return true;
}

const support::DataFrame* loaded_frame(const Demo& demo, Dataset dataset) {
  // The cache is indexed by dataset code; an empty slot after a successful load is reported as
  // RuntimeError instead of being dereferenced.
  const std::optional<support::DataFrame>& slot = demo.dataset_cache[dataset_code(dataset)];
  if (!slot) {
    PyErr_Format(PyExc_RuntimeError, "dataset '%s' was not cached after loading",
                 std::string(dataset_name(dataset)).c_str());
    return nullptr;
  }
  // Points into the demo's cache; callers use it while their exclusive borrow keeps other
  // borrowers out.
  return &*slot;
}

PyObject* demo_get_dataset(PyObject* self, Dataset dataset) {
  // The exclusive borrow spans both the load and the conversion to Polars, so no other borrower
  // touches the cache meanwhile; a conflicting call raises RuntimeError instead of waiting.
  const auto borrow = ExclusiveBorrow::take(demo_borrow(self));
  if (!borrow) return nullptr;
  Demo& demo = demo_record(self);
  const Dataset requested[] = {dataset};
  if (!load_datasets(demo, requested)) return nullptr;
  const support::DataFrame* frame = loaded_frame(demo, dataset);
  if (frame == nullptr) return nullptr;
  return frame_to_polars(*frame);
}

PyObject* demo_load(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // A signature with no parameters, used only to give CPython's texts for keywords passed to load.
  static constexpr Signature kNoKeywords{"load", {}};
  // match_arguments checks keywords before the positional count, so with any keyword the error
  // names the unexpected keyword, not the number of positional arguments.
  if (kwnames != nullptr && PyTuple_GET_SIZE(kwnames) > 0 &&
      !match_arguments(kNoKeywords, args, PyVectorcall_NARGS(nargs), kwnames, {})) {
    return nullptr;
  }
  const auto borrow = ExclusiveBorrow::take(demo_borrow(self));
  if (!borrow) return nullptr;
  // PyVectorcall_NARGS strips the offset flag bit from nargs, leaving the plain argument count.
  const auto count = static_cast<std::size_t>(PyVectorcall_NARGS(nargs));
  std::vector<Dataset> requested;
  requested.reserve(count);
  // Every argument is checked to be a str before any name is parsed, so load("nope", 3) raises the
  // TypeError for 3, not the ValueError for "nope".
  for (std::size_t i = 0; i < count; ++i) {
    if (!str_argument(args[i], "datasets")) return nullptr;
  }
  for (std::size_t i = 0; i < count; ++i) {
    // Each argument passed the first loop's conversion, so the optional is dereferenced without a
    // check.
    const std::string_view name = *str_argument(args[i], "datasets");
    auto dataset = dataset_from_str(name);
    // An unknown name raises ValueError with the parser's message; repeated names are kept in
    // `requested` as given.
    if (!dataset) {
      PyErr_SetString(PyExc_ValueError, dataset.error().c_str());
      return nullptr;
    }
    requested.push_back(*dataset);
  }
  if (!load_datasets(demo_record(self), requested)) return nullptr;
  Py_RETURN_NONE;
}

PyObject* demo_available_datasets(PyObject*, PyObject*) {
  // The list is sized to kDatasetCount and each slot is filled by dataset code, so the order
  // follows the codes; this needs every code below kDatasetCount to occur exactly once in
  // kAllDatasets.
  OwnedRef names = OwnedRef::steal(PyList_New(static_cast<Py_ssize_t>(kDatasetCount)));
  if (!names) return nullptr;
  for (const Dataset dataset : kAllDatasets) {
    const std::string_view name = dataset_name(dataset);
    PyObject* text = PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
    if (text == nullptr) return nullptr;
    // PyList_SET_ITEM steals `text`; on an early return, slots not yet filled are still null,
    // which freeing the list tolerates.
    PyList_SET_ITEM(names.get(), static_cast<Py_ssize_t>(dataset_code(dataset)), text);
  }
  return names.release();
}

// Docstring tails shared by several entries, joined to them as adjacent string literals and
// undefined after the table.
#define LOADED_BY_PRELOAD                                  \
  "Vesk preloads this dataset unless ``preload=False``.\n" \
  "With preloading disabled, the first access loads and caches the data."
#define LOADED_ON_ACCESS "Vesk loads this dataset on first access."
#define STREET_BRAWL_ONLY                                  \
  "Only available for street brawl demos (game_mode=4).\n" \
  "\n"                                                     \
  "Vesk loads this dataset on first access.\n"             \
  "\n"                                                     \
  "Raises:\n"                                              \
  "    NotStreetBrawlError: If the demo is not a street brawl game."

namespace {

// The property docstrings, by dataset code.
const char* const kDatasetDocs[kDatasetCount] = {
    // abilities
    "Ability usage events as a Polars DataFrame.\n"
    "\n"
    "Columns:\n"
    "    tick (Int32)\n"
    "    hero_id (Int64)\n"
    "    ability (String)\n"
    "\n"
    "One row per important ability use; hero_id is 0 when the caster's hero is unknown.\n"
    "\n" LOADED_BY_PRELOAD,
    // ability_upgrades
    "Hero ability upgrade events (skill point spending) as a Polars DataFrame.\n"
    "\n"
    "Columns:\n"
    "    tick (Int32)\n"
    "    hero_id (Int64)\n"
    "    ability_id (UInt32)\n"
    "    tier (Int32)\n"
    "\n"
    "One row each time an ability slot's upgrade state rises; tier counts from 0.\n"
    "\n" LOADED_ON_ACCESS,
    // ability_ticks
    "Ability cooldown / charge state changes as a Polars DataFrame.\n"
    "\n"
    "Columns:\n"
    "    tick (Int32)\n"
    "    hero_id (Int64)\n"
    "    ability_id (UInt32)\n"
    "    slot (Int32)\n"
    "    cooldown_start (Float32)\n"
    "    cooldown_end (Float32)\n"
    "    remaining_charges (Int32)\n"
    "    charge_recharge_start (Float32)\n"
    "    charge_recharge_end (Float32)\n"
    "\n"
    "Vesk does not load this dataset by default. Access ``demo.ability_ticks`` or call\n"
    "``demo.load(\"ability_ticks\")`` to load it.",
    // chat
    "Chat messages as a Polars DataFrame.\n"
    "\n"
    "Columns:\n"
    "    tick (Int32)\n"
    "    hero_id (Int64)\n"
    "    text (String)\n"
    "    chat_type (String)\n"
    "\n"
    "chat_type is \"all\" or \"team\".\n"
    "\n" LOADED_ON_ACCESS,
    // mid_boss
    "Mid boss lifecycle events as a Polars DataFrame.\n"
    "\n"
    "Columns:\n"
    "    tick (Int32)\n"
    "    team_num (Int32)\n"
    "    event (String)\n"
    "\n" LOADED_ON_ACCESS,
    // objectives
    "Objective health state changes as a Polars DataFrame.\n"
    "\n"
    "Columns:\n"
    "    tick (Int32)\n"
    "    objective_type (String)\n"
    "    team_num (Int64)\n"
    "    lane (Int64)\n"
    "    health (Int64)\n"
    "    max_health (Int64)\n"
    "    phase (Int64)\n"
    "    x (Float32)\n"
    "    y (Float32)\n"
    "    z (Float32)\n"
    "    entity_id (Int32)\n"
    "\n" LOADED_ON_ACCESS,
    // player_ticks
    "Per-tick, per-player state as a Polars DataFrame.\n"
    "\n"
    "One row per player and tick: position, view angles, health, souls, combat timers and the\n"
    "player's running match statistics.\n"
    "\n" LOADED_ON_ACCESS,
    // world_ticks
    "World state at every tick as a Polars DataFrame.\n"
    "\n"
    "Columns:\n"
    "    tick (Int32)\n"
    "    is_paused (Boolean)\n"
    "    next_midboss (Float32)\n"
    "\n" LOADED_ON_ACCESS,
    // kills
    "Hero kill events as a Polars DataFrame.\n"
    "\n"
    "Columns:\n"
    "    tick (Int32)\n"
    "    victim_hero_id (Int64)\n"
    "    attacker_hero_id (Int64)\n"
    "    assister_hero_ids (List(Int64))\n"
    "\n"
    "One row per hero kill; heroes are 0 when unknown, and assisters without a known hero\n"
    "are left out of the list.\n"
    "\n" LOADED_BY_PRELOAD,
    // damage
    "Damage events as a Polars DataFrame.\n"
    "\n"
    "Columns:\n"
    "    tick (Int32)\n"
    "    damage (Int32)\n"
    "    pre_damage (Float32)\n"
    "    victim_hero_id (Int64)\n"
    "    attacker_hero_id (Int64)\n"
    "    victim_health_new (Int32)\n"
    "    hitgroup_id (Int32)\n"
    "    crit_damage (Float32)\n"
    "    attacker_class (UInt32)\n"
    "    victim_class (UInt32)\n"
    "    victim_entity_id (Int32)\n"
    "    ability_id (UInt32)\n"
    "    damage_type (Int32)\n"
    "    citadel_type (Int32)\n"
    "    damage_flags (UInt64)\n"
    "    is_melee (Boolean)\n"
    "    melee_type (String)\n"
    "    damage_absorbed (Float32)\n"
    "    victim_shield_new (Int32)\n"
    "    victim_shield_max (Int32)\n"
    "    server_tick (Int32)\n"
    "\n"
    "One row per damage event. melee_type (\"heavy\", \"light\" or \"other\") is null unless the\n"
    "event is melee; damage_absorbed, victim_shield_new, victim_shield_max and server_tick are\n"
    "null when the event does not carry them.\n"
    "\n" LOADED_BY_PRELOAD,
    // flex_slots
    "Flex slot unlock events as a Polars DataFrame.\n"
    "\n"
    "Columns:\n"
    "    tick (Int32)\n"
    "    team_num (Int32)\n"
    "\n" LOADED_ON_ACCESS,
    // item_purchases
    "Recorded item changes before catalog component matching.\n"
    "\n"
    "Columns:\n"
    "    tick (Int32)\n"
    "    steam_id (UInt64)\n"
    "    hero_id (Int64)\n"
    "    ability_id (UInt32)\n"
    "    change (String)\n"
    "\n"
    "steam_id is null when the purchaser's Steam ID is unknown.\n"
    "\n" LOADED_ON_ACCESS,
    // troopers
    "Per-tick alive lane trooper state as a Polars DataFrame.\n"
    "\n"
    "Columns:\n"
    "    tick (Int32)\n"
    "    trooper_type (String)\n"
    "    team_num (Int64)\n"
    "    lane (Int64)\n"
    "    health (Int64)\n"
    "    max_health (Int64)\n"
    "    x (Float32)\n"
    "    y (Float32)\n"
    "    z (Float32)\n"
    "    entity_id (Int32)\n"
    "\n"
    "**Warning:** This dataset is large. It is not loaded by default.\n"
    "Access ``demo.troopers`` or call ``demo.load(\"troopers\")`` to load it explicitly.",
    // neutrals
    "Neutral creep state changes as a Polars DataFrame.\n"
    "\n"
    "Columns:\n"
    "    tick (Int32)\n"
    "    team_num (Int64)\n"
    "    health (Int64)\n"
    "    max_health (Int64)\n"
    "    x (Float32)\n"
    "    y (Float32)\n"
    "    z (Float32)\n"
    "    entity_id (Int32)\n"
    "\n"
    "**Note:** Not loaded by default. Access ``demo.neutrals`` or call\n"
    "``demo.load(\"neutrals\")`` to load it.",
    // breakables
    "Breakable map-prop destruction events as a Polars DataFrame.\n"
    "\n"
    "Columns:\n"
    "    tick (Int32)\n"
    "    event (String)\n"
    "    entity_id (Int32)\n"
    "    entity_serial (UInt32)\n"
    "    subclass_id (UInt32)\n"
    "    subclass_name (String)\n"
    "    team_num (Int64)\n"
    "    x (Float32)\n"
    "    y (Float32)\n"
    "    z (Float32)\n"
    "\n"
    "**Note:** Not loaded by default. Access ``demo.breakables`` or call\n"
    "``demo.load(\"breakables\")`` to load it.",
    // sinners_sacrifice
    "Sinner's Sacrifice machine lifecycle and hit events as a Polars DataFrame.\n"
    "\n"
    "Columns:\n"
    "    tick (Int32)\n"
    "    event (String)\n"
    "    entity_id (Int32)\n"
    "    entity_serial (UInt32)\n"
    "    attacker_hero_id (Int64)\n"
    "    damage (Int32)\n"
    "    health (Int64)\n"
    "    max_health (Int64)\n"
    "    team_num (Int64)\n"
    "    x (Float32)\n"
    "    y (Float32)\n"
    "    z (Float32)\n"
    "\n"
    "Vesk does not load this dataset by default. Access ``demo.sinners_sacrifice`` or call\n"
    "``demo.load(\"sinners_sacrifice\")`` to load it.",
    // stat_modifier_events
    "Permanent stat bonus change events as a Polars DataFrame.\n"
    "\n"
    "Columns:\n"
    "    tick (Int32)\n"
    "    hero_id (Int64)\n"
    "    stat_type (String)\n"
    "    amount (Float32)\n"
    "\n" LOADED_ON_ACCESS,
    // active_modifiers
    "Active buff/debuff modifier events as a Polars DataFrame.\n"
    "\n"
    "Columns:\n"
    "    tick (Int32)\n"
    "    hero_id (Int64)\n"
    "    event (String)\n"
    "    serial (UInt32)\n"
    "    modifier_id (UInt32)\n"
    "    ability_id (UInt32)\n"
    "    duration (Float32)\n"
    "    caster_hero_id (Int64)\n"
    "    stacks (Int32)\n"
    "\n" LOADED_ON_ACCESS,
    // urn
    "Urn (idol) lifecycle events as a Polars DataFrame.\n"
    "\n"
    "Columns:\n"
    "    tick (Int32)\n"
    "    event (String)\n"
    "    hero_id (Int64)\n"
    "    team_num (Int64)\n"
    "    x (Float32)\n"
    "    y (Float32)\n"
    "    z (Float32)\n"
    "\n" LOADED_ON_ACCESS,
    // rift
    "Rift lifecycle as a Polars DataFrame — one row per Rift.\n"
    "\n"
    "Columns:\n"
    "    rift_num (Int32)\n"
    "    announce_tick (Int32)\n"
    "    active_tick (Int32)\n"
    "    capture_tick (Int32)\n"
    "    expire_tick (Int32)\n"
    "    winning_team (Int32)\n"
    "    lane (Int64)\n"
    "    x (Float32)\n"
    "    y (Float32)\n"
    "    z (Float32)\n"
    "\n"
    "announce_tick, capture_tick, expire_tick and winning_team are null when unknown.\n"
    "\n" LOADED_ON_ACCESS,
    // street_brawl_ticks
    "Per-tick street brawl state as a Polars DataFrame.\n"
    "\n"
    "Columns:\n"
    "    tick (Int32)\n"
    "    round (Int32)\n"
    "    state (Int32)\n"
    "    amber_score (Int32)\n"
    "    sapphire_score (Int32)\n"
    "    buy_countdown (Int32)\n"
    "    next_state_time (Float32)\n"
    "    state_start_time (Float32)\n"
    "    non_combat_time (Float32)\n"
    "\n" STREET_BRAWL_ONLY,
    // street_brawl_rounds
    "Street brawl round scoring events as a Polars DataFrame.\n"
    "\n"
    "Columns:\n"
    "    round (Int32)\n"
    "    tick (Int32)\n"
    "    winning_team (Int32)\n"
    "    amber_score (Int32)\n"
    "    sapphire_score (Int32)\n"
    "\n" STREET_BRAWL_ONLY,
};

}  // namespace

#undef LOADED_BY_PRELOAD
#undef LOADED_ON_ACCESS
#undef STREET_BRAWL_ONLY

const char* dataset_doc(Dataset dataset) {
  // No bounds check: this needs every dataset code to be below kDatasetCount, with the table's
  // entries kept in code order.
  return kDatasetDocs[dataset_code(dataset)];
}

}  // namespace vesk::py
