/*
 * Builds the Python `Demo` type from a static spec and hands out one cached type object. The
 * spec's slots point at the method table, the property table, the docstring and the new, repr and
 * dealloc functions implemented in other binding files. Each callable in the slots and tables
 * except dealloc is wrapped in `guarded` or `guarded_method` first. The tables are read when
 * `demo_type()` first calls PyType_FromSpec, so a row added to either table shows up on the type;
 * each table must keep its null sentinel row last.
 */
#include "bindings/demo_type.hpp"

#include <memory>

#include "bindings/ability_stats.hpp"
#include "bindings/datasets.hpp"
#include "bindings/demo.hpp"
#include "bindings/demo_players.hpp"
#include "bindings/demo_snapshots.hpp"
#include "bindings/demo_summary.hpp"
#include "bindings/demo_time.hpp"
#include "bindings/guard.hpp"
#include "bindings/hero_stats.hpp"
#include "bindings/imbues.hpp"

namespace vesk::py {

namespace {

// Frees one instance in the order its memory requires. The C++ parts are torn down while the
// object is still valid, then the memory goes back to the type's allocator, and only then is the
// type released.
void demo_dealloc(PyObject* self) {
  // The type is read first because `self` must not be touched after tp_free has released its
  // memory.
  PyTypeObject* type = Py_TYPE(self);
  auto* demo = reinterpret_cast<DemoObject*>(self);
  // The record is owned through a raw pointer and deleted here; deleting a null pointer does
  // nothing.
  delete demo->demo;
  // The borrow lives inside the Python object's memory, so tp_free would not run its destructor;
  // destroy_at ends its lifetime before those bytes are released.
  std::destroy_at(&demo->borrow);
  // Returns the memory to the deallocator that the type was created with.
  type->tp_free(self);
  // Instances of a heap type hold a reference to their type, so that reference is dropped last.
  // Dropping it before tp_free could free the type while its tp_free is still needed.
  Py_DECREF(type);
}

// The constructor's docstring. The first line, followed by `--` and a blank line, is CPython's
// signature header: it gives `inspect.signature` the parameters `(path, *, preload=True)`. Only
// the text after that header is shown as `Demo.__doc__`.
const char kDemoDoc[] =
    "Demo(path, *, preload=True)\n"
    "--\n"
    "\n"
    "A Deadlock demo file.\n"
    "\n"
    "Args:\n"
    "    path: Path to the demo file.\n"
    "    preload: Load kills, damage, and abilities together (default True).\n"
    "        Set False for lightweight construction and loading on first access.\n"
    "\n"
    "Raises:\n"
    "    FileNotFoundError: If the file does not exist.\n"
    "    InvalidDemoError: If the file is not a valid demo file.";

// The closing paragraphs of the regulation properties' docstrings.
#define VESK_REGULATION_NOTE                                                             \
  "Uses the replicated HUD match clock, which excludes pregame, pauses, and post-game\n" \
  "time. Old demos that omit the clock or set it to zero use active demo ticks as a\n"   \
  "fallback, which excludes pauses and post-game time but can include pregame\n"         \
  "recording time, so it might not match the HUD clock exactly.\n"                       \
  "\n"                                                                                   \
  "Returns None if no game-over event was found."

// The methods, one group per implementing file; the rows keep the order Python lists them in.
PyMethodDef kMethods[] = {
    // The file itself (demo.cpp).
    {"verify", guarded<demo_verify>, METH_NOARGS,
     "verify($self)\n"
     "--\n"
     "\n"
     "Verify that the file is a valid demo file.\n"
     "\n"
     "Returns:\n"
     "    True if the file is valid.\n"
     "\n"
     "Note:\n"
     "    This is already called during construction, so it will always\n"
     "        return True for an existing Demo instance."},

    // The dataset loader (datasets.cpp).
    {"load", guarded_method<demo_load>(), METH_FASTCALL | METH_KEYWORDS,
     "load($self, *datasets)\n"
     "--\n"
     "\n"
     "Load and cache one or more datasets using compatible parser passes.\n"
     "\n"
     "Already-loaded datasets are skipped. Event/entity datasets requested\n"
     "together share one filtered pass; snapshot datasets share one parallel\n"
     "keyframe-segmented pass, including when both groups are requested."},
    {"available_datasets", guarded<demo_available_datasets>, METH_NOARGS | METH_STATIC,
     "available_datasets()\n"
     "--\n"
     "\n"
     "Return the list of dataset names that can be passed to ``load()`` or accessed as "
     "properties.\n"
     "\n"
     "Returns:\n"
     "    A list of valid dataset name strings."},

    // Rows at selected ticks, nothing cached (demo_snapshots.cpp).
    {"_snapshots", guarded_method<demo_snapshots>(), METH_FASTCALL | METH_KEYWORDS,
     "_snapshots($self, datasets=None, *, ticks=None, every=None, seconds=None, events=None, "
     "start_tick=None, end_tick=None)\n"
     "--\n"
     "\n"
     "Snapshot per-tick state at selected ticks in a single parallel pass.\n"
     "\n"
     "Decode the demo once. Process keyframe segments in parallel.\n"
     "Collect rows only at selected ticks. This uses less memory and time than\n"
     "a full per-tick frame that you filter in Python.\n"
     "\n"
     "Args:\n"
     "    datasets: Which snapshot dataset(s) to return \u2014 ``\"player_ticks\"``\n"
     "        (default), ``\"world_ticks\"``, ``\"troopers\"``, or a list of them.\n"
     "    ticks: A specific tick or list of ticks.\n"
     "    every: Sample every ``N`` ticks (gap-robust stride).\n"
     "    seconds: Sample about once per ``seconds`` (converted with the tick rate).\n"
     "        Mutually exclusive with ``every``.\n"
     "    events: Sample at the ticks of these event datasets (for example ``\"kills\"``\n"
     "        or ``[\"kills\", \"damage\"]``).\n"
     "    start_tick, end_tick: Restrict to a contiguous ``[start, end]`` window.\n"
     "\n"
     "A window without another selector returns each tick in the window.\n"
     "A request without a selector is an error. Return one DataFrame for one\n"
     "dataset. Return a dictionary for multiple datasets.\n"
     "\n"
     "Example:\n"
     "    >>> demo.snapshots(every=64)                     # ~1 row/sec of ticks\n"
     "    >>> demo.snapshots(ticks=[29000, 30000])         # specific ticks\n"
     "    >>> demo.snapshots(\"troopers\", events=\"kills\")   # troopers at kill ticks\n"
     "    >>> demo.snapshots([\"player_ticks\", \"world_ticks\"], seconds=1.0)"},
    {"_player_positions", guarded_method<demo_player_positions>(), METH_FASTCALL | METH_KEYWORDS,
     "_player_positions($self, ticks)\n"
     "--\n"
     "\n"
     "Return only player positions at the selected ticks for analysis helpers."},
    {"_player_states", guarded_method<demo_player_states>(), METH_FASTCALL | METH_KEYWORDS,
     "_player_states($self, directory, *, ticks=None, steam_ids=None)\n"
     "--\n"
     "\n"},
    // The tick and clock conversions (demo_time.cpp).
    {"tick_to_seconds", guarded_method<demo_tick_to_seconds>(), METH_FASTCALL | METH_KEYWORDS,
     "tick_to_seconds($self, tick)\n"
     "--\n"
     "\n"
     "Convert a tick number to seconds elapsed, excluding paused time.\n"
     "\n"
     "Automatically loads ``world_ticks`` on first call to determine pauses."},
    {"tick_to_clock_time", guarded_method<demo_tick_to_clock_time>(), METH_FASTCALL | METH_KEYWORDS,
     "tick_to_clock_time($self, tick)\n"
     "--\n"
     "\n"
     "Convert a tick number to a clock time string (for example, ``\"03:14\"``),\n"
     "excluding paused time.\n"
     "\n"
     "Automatically loads ``world_ticks`` on first call to determine pauses."},
    {"tick_to_match_seconds",
     guarded_method<demo_tick_to_match_seconds>(), METH_FASTCALL | METH_KEYWORDS,
     "tick_to_match_seconds($self, tick)\n"
     "--\n"
     "\n"
     "Convert a tick to on-screen match-clock seconds (``0.0`` at ``game_start_tick``),\n"
     "excluding paused time.\n"
     "\n"
     "Equal to ``tick_to_seconds(tick) - pregame_seconds``. Pre-game ticks return a\n"
     "negative value, matching the spectator clock's pre-game countdown. Returns ``None``\n"
     "when ``pregame_seconds`` is unavailable."},
    {"tick_to_match_clock",
     guarded_method<demo_tick_to_match_clock>(), METH_FASTCALL | METH_KEYWORDS,
     "tick_to_match_clock($self, tick)\n"
     "--\n"
     "\n"
     "Convert a tick to an on-screen match-clock string (for example, ``\"03:14\"``),\n"
     "excluding paused time.\n"
     "\n"
     "Pre-game ticks read as a negative clock (for example, ``\"-0:12\"``), matching the\n"
     "spectator countdown. Returns ``None`` when ``pregame_seconds`` is unavailable."},

    // The post-match summary (demo_summary.cpp).
    {"summary", guarded<demo_summary>, METH_NOARGS,
     "summary($self)\n"
     "--\n"
     "\n"
     "Read the recorded ``PostMatchDetails`` message.\n"
     "\n"
     "Return six cached Polars DataFrames:\n"
     "\n"
     "- ``snapshots``: cumulative player counters and state at ``snapshot_time_s``.\n"
     "  Includes ``steam_id``, ``hero_id``, damage by target type, damage taken,\n"
     "  ``player_healing``, ``teammate_healing``, and ``self_healing``.\n"
     "  ``barrier_absorption`` is damage stopped by barriers this player provided\n"
     "  (recorded ``player_barriering``). Healing and barrier absorption are separate.\n"
     "  Added counters are null when absent.\n"
     "- ``gold_sources``: cumulative ``gold``, ``gold_orbs``, ``kills``, and ``damage``\n"
     "  for each player, snapshot, and source. Includes ``source_id`` and the protobuf\n"
     "  ``source_name``. Unknown IDs and absent counters remain available.\n"
     "- ``last_hits``: final ``hero_id`` and ``last_hits`` totals.\n"
     "- ``objectives``: recorded objective times and damage.\n"
     "- ``damage``: the source-to-target matrix at each ``sample_time_s``.\n"
     "  ``damage`` is the interval amount; ``total`` is the recorded cumulative value.\n"
     "  The interval starts at ``interval_start_s``. Select ``stat_type`` for damage,\n"
     "  healing, regeneration, or another recorded statistic. Category rows\n"
     "  (``is_category=True``) duplicate specific sources; do not add them together.\n"
     "- ``healing``: healing and regeneration rows without category duplicates.\n"
     "  Columns: ``interval_start_s``, ``interval_end_s``, ``healer_steam_id``, "
     "``healer_hero_id``,\n"
     "  ``target_steam_id``, ``target_hero_id``, ``source_name``,\n"
     "  ``stat_type``, ``amount``, and ``total``. ``amount`` is the interval amount.\n"
     "  ``total`` is the recorded cumulative amount. Zero changes remain in the table.\n"
     "\n"
     "Times use match-clock seconds. Snapshot and matrix reporting periods can differ.\n"
     "Do not sum cumulative totals across periods. Use Steam IDs across hero changes;\n"
     "hero IDs come from the match roster. These tables do not contain individual heals.\n"
     "\n"
     "Raises ``DemoMessageError`` if the post-match message is absent or invalid."},

    // Hero statistics (hero_stats.cpp).
    {"_calculate_hero_stats",
     guarded_method<demo_calculate_hero_stats>(), METH_FASTCALL | METH_KEYWORDS,
     "_calculate_hero_stats($self, directory, ticks, *, stats, mode=\"current\", "
     "steam_ids=None, heroes=None, explain=False, strict=True)\n"
     "--\n"
     "\n"},

    // Ability statistics (ability_stats.cpp).
    {"_calculate_ability_stats",
     guarded_method<demo_calculate_ability_stats>(), METH_FASTCALL | METH_KEYWORDS,
     "_calculate_ability_stats($self, directory, ticks, *, stats, mode=\"current\", "
     "steam_ids=None, abilities=None, include_items=False, explain=False, strict=True)\n"
     "--\n"
     "\n"},

    // Imbues (imbues.cpp).
    {"_imbues", guarded_method<demo_imbues>(), METH_FASTCALL | METH_KEYWORDS,
     "_imbues($self, directory, ticks, *, steam_ids=None)\n--\n\n"},

    {nullptr, nullptr, 0, nullptr},
};

// Each dataset property behind the guard.
template <Dataset D>
constexpr getter guarded_dataset = guarded<demo_dataset_getter<D>>;

// The read-only properties, grouped the same way.
PyGetSetDef kGetSets[] = {
    // The match facts read when the file is opened (demo.cpp).
    {"path", guarded<demo_get_path>, nullptr, "The path to the demo file.", nullptr},
    {"total_ticks", guarded<demo_get_total_ticks>, nullptr,
     "The total number of ticks in the demo.", nullptr},
    {"total_seconds", guarded<demo_get_total_seconds>, nullptr,
     "The total duration of the demo in seconds.", nullptr},
    {"total_clock_time", guarded<demo_get_total_clock_time>, nullptr,
     "The total duration of the demo as a formatted string (for example, \"12:34\").", nullptr},
    {"build", guarded<demo_get_build>, nullptr,
     "The build number of the game that recorded the demo.", nullptr},
    {"map_name", guarded<demo_get_map_name>, nullptr,
     "The name of the map the demo was recorded on.", nullptr},
    {"match_id", guarded<demo_get_match_id>, nullptr,
     "The match ID for this demo, or ``None`` if the demo does not carry one\n"
     "(for example a partial capture or sandbox / custom content).",
     nullptr},
    {"game_mode", guarded<demo_get_game_mode>, nullptr,
     "The game mode ID for this demo.\n"
     "\n"
     "Use ``game_mode_names()`` to resolve IDs to names.",
     nullptr},
    {"tick_rate", guarded<demo_get_tick_rate>, nullptr,
     "The tick rate of the demo (ticks per second).", nullptr},
    // Who played and how the game ended (demo_players.cpp).
    {"game_over_tick", guarded<demo_get_game_over_tick>, nullptr,
     "The tick when the game ended.\n"
     "\n"
     "Uses the cached game-over event (k_EUserMsg_GameOver) or scans for it if needed.\n"
     "Returns None if no game-over event was found.",
     nullptr},
    {"winning_team_num", guarded<demo_get_winning_team_num>, nullptr,
     "The team number of the winning team.\n"
     "\n"
     "Uses the cached game-over event (k_EUserMsg_GameOver) or scans for it if needed.\n"
     "Returns None if no game-over event was found.",
     nullptr},
    {"players", guarded<demo_get_players>, nullptr,
     "Get player information as a Polars DataFrame.\n"
     "\n"
     "Returns a DataFrame with columns:\n"
     "- player_name: The player's display name\n"
     "- steam_id: The player's Steam ID\n"
     "- hero_id: The player's hero ID\n"
     "- team_num: The player's raw team number\n"
     "- start_lane: The player's original lane color\n"
     "  (1=yellow, 3=green, 4=blue, 6=purple, 0=none; from the `CMsgLaneColor` proto enum)\n"
     "- rank: The player's packed competitive display rank (0 means unranked,\n"
     "  calibrating, or unavailable)",
     nullptr},
    {"banned_heroes", guarded<demo_get_banned_heroes>, nullptr,
     "Heroes banned from this match as a Polars DataFrame.\n"
     "\n"
     "Returns a DataFrame with columns:\n"
     "- hero_id: The banned hero's ID (joins to ``players.hero_id``)\n"
     "- hero_name: The resolved hero name, or ``\"HERO_NOT_FOUND\"`` for an ID\n"
     "  absent from the selected vesk-data catalog\n"
     "\n"
     "Read the ``BannedHeroes`` user message. The server can send this\n"
     "message once before the match starts. The message contains only hero\n"
     "IDs. It does not contain the team, banning player, or draft order.\n"
     "Therefore, Vesk cannot build a draft.\n"
     "\n"
     "An empty DataFrame means that the demo contains no ban data. It does not\n"
     "prove that the match had no bans. The demo cannot distinguish a match\n"
     "without bans from a server build that did not send the message.",
     nullptr},

    // The match clock and regulation length (demo_time.cpp).
    {"pregame_seconds", guarded<demo_get_pregame_seconds>, nullptr,
     "The pre-game lobby duration in seconds.\n"
     "\n"
     "The recording starts in the pre-game, so tick 0 leads the on-screen match clock by\n"
     "this amount: the match clock equals ``tick_to_seconds`` minus ``pregame_seconds``.\n"
     "\n"
     "Computed as ``tick_to_seconds(game_over_tick)`` minus m_flMatchClockAtLastUpdate\n"
     "read at game over, a constant offset because both exclude paused time.\n"
     "\n"
     "``None`` when the demo has no game-over event, does not replicate the match clock\n"
     "(older builds), or does not start in the pre-game (a recording that begins after\n"
     "the barrier drop gives a negative offset).",
     nullptr},
    {"game_start_tick", guarded<demo_get_game_start_tick>, nullptr,
     "The tick at which the on-screen match clock reaches ``0:00`` \u2014 the game begins\n"
     "and the barrier drops. The counterpart to ``game_over_tick``, which marks where the\n"
     "match clock stops.\n"
     "\n"
     "The pre-game is never paused, so this is ``pregame_seconds * tick_rate``, rounded;\n"
     "``None`` when ``pregame_seconds`` is unavailable.",
     nullptr},
    {"regulation_ticks", guarded<demo_get_regulation_ticks>, nullptr,
     "The number of match-clock ticks at game over.\n"
     "\n" VESK_REGULATION_NOTE,
     nullptr},
    {"regulation_seconds", guarded<demo_get_regulation_seconds>, nullptr,
     "The HUD match-clock value at game over, in seconds.\n"
     "\n" VESK_REGULATION_NOTE,
     nullptr},
    {"regulation_clock_time", guarded<demo_get_regulation_clock_time>, nullptr,
     "The match-clock value at game over (for example, ``\"32:45\"``).\n"
     "\n"
     "The formatted counterpart to ``regulation_seconds``.\n"
     "\n"
     "Returns None if no game-over event was found.",
     nullptr},

    // The 22 datasets, in code order (datasets.cpp); item_purchases is `_item_purchases`.
    {"abilities", guarded_dataset<Dataset::abilities>, nullptr, dataset_doc(Dataset::abilities),
     nullptr},
    {"ability_upgrades", guarded_dataset<Dataset::ability_upgrades>, nullptr,
     dataset_doc(Dataset::ability_upgrades), nullptr},
    {"ability_ticks", guarded_dataset<Dataset::ability_ticks>, nullptr,
     dataset_doc(Dataset::ability_ticks), nullptr},
    {"chat", guarded_dataset<Dataset::chat>, nullptr, dataset_doc(Dataset::chat), nullptr},
    {"mid_boss", guarded_dataset<Dataset::mid_boss>, nullptr, dataset_doc(Dataset::mid_boss),
     nullptr},
    {"objectives", guarded_dataset<Dataset::objectives>, nullptr, dataset_doc(Dataset::objectives),
     nullptr},
    {"player_ticks", guarded_dataset<Dataset::player_ticks>, nullptr,
     dataset_doc(Dataset::player_ticks), nullptr},
    {"world_ticks", guarded_dataset<Dataset::world_ticks>, nullptr,
     dataset_doc(Dataset::world_ticks), nullptr},
    {"kills", guarded_dataset<Dataset::kills>, nullptr, dataset_doc(Dataset::kills), nullptr},
    {"damage", guarded_dataset<Dataset::damage>, nullptr, dataset_doc(Dataset::damage), nullptr},
    {"flex_slots", guarded_dataset<Dataset::flex_slots>, nullptr, dataset_doc(Dataset::flex_slots),
     nullptr},
    {"_item_purchases", guarded_dataset<Dataset::item_purchases>, nullptr,
     dataset_doc(Dataset::item_purchases), nullptr},
    {"troopers", guarded_dataset<Dataset::troopers>, nullptr, dataset_doc(Dataset::troopers),
     nullptr},
    {"neutrals", guarded_dataset<Dataset::neutrals>, nullptr, dataset_doc(Dataset::neutrals),
     nullptr},
    {"breakables", guarded_dataset<Dataset::breakables>, nullptr, dataset_doc(Dataset::breakables),
     nullptr},
    {"sinners_sacrifice", guarded_dataset<Dataset::sinners_sacrifice>, nullptr,
     dataset_doc(Dataset::sinners_sacrifice), nullptr},
    {"stat_modifier_events", guarded_dataset<Dataset::stat_modifier_events>, nullptr,
     dataset_doc(Dataset::stat_modifier_events), nullptr},
    {"active_modifiers", guarded_dataset<Dataset::active_modifiers>, nullptr,
     dataset_doc(Dataset::active_modifiers), nullptr},
    {"urn", guarded_dataset<Dataset::urn>, nullptr, dataset_doc(Dataset::urn), nullptr},
    {"rift", guarded_dataset<Dataset::rift>, nullptr, dataset_doc(Dataset::rift), nullptr},
    {"street_brawl_ticks", guarded_dataset<Dataset::street_brawl_ticks>, nullptr,
     dataset_doc(Dataset::street_brawl_ticks), nullptr},
    {"street_brawl_rounds", guarded_dataset<Dataset::street_brawl_rounds>, nullptr,
     dataset_doc(Dataset::street_brawl_rounds), nullptr},

    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The slot list passed to PyType_FromSpec, ended by the {0, nullptr} row. Function pointers are
// cast to void* because that is the slot field's type, and the docstring is cast to non-const for
// the same reason. tp_repr and tp_str share `demo_repr`, so `str(demo)` and `repr(demo)` give the
// same text. tp_new goes through the guard like the methods and properties.
PyType_Slot kSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(demo_dealloc)},
    {Py_tp_new, reinterpret_cast<void*>(guarded<demo_new>)},
    {Py_tp_doc, const_cast<char*>(kDemoDoc)},
    {Py_tp_repr, reinterpret_cast<void*>(guarded<demo_repr>)},
    {Py_tp_str, reinterpret_cast<void*>(guarded<demo_repr>)},
    {Py_tp_methods, kMethods},
    {Py_tp_getset, kGetSets},
    {0, nullptr},
};

// The dotted name makes `Demo` the class name and `_vesk` its `__module__`. The basic size is the
// whole DemoObject, which holds the `demo` pointer and the `borrow` seen in dealloc, and the item
// size 0 means there is no variable-length part. Py_TPFLAGS_IMMUTABLETYPE forbids setting or
// deleting attributes on the type. Without Py_TPFLAGS_BASETYPE, Python code cannot subclass it,
// and without Py_TPFLAGS_HAVE_GC, instances are not tracked by the cycle collector.
PyType_Spec kSpec = {
    "_vesk.Demo",
    static_cast<int>(sizeof(DemoObject)),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    kSlots,
};

// Filled once under the interpreter lock; the type lives as long as the process.
PyTypeObject* type_cell = nullptr;

}  // namespace

// Returns the Demo type, creating it on the first call. The pointer is returned without adding a
// reference; the cell's own reference keeps the type alive, so a caller that stores it or hands it
// to Python needs its own reference.
PyTypeObject* demo_type() {
  // After the first success each call returns the same object, so identity checks against the type
  // hold across calls.
  if (type_cell != nullptr) return type_cell;
  // Creates a new heap type from the spec and returns a new reference, or null with a Python error
  // set.
  PyObject* type = PyType_FromSpec(&kSpec);
  // On failure the cell stays null, so a later call tries again rather than keeping a failed
  // state.
  if (type == nullptr) return nullptr;
  // The new reference is kept in the cell and never released.
  type_cell = reinterpret_cast<PyTypeObject*>(type);
  return type_cell;
}

}  // namespace vesk::py
