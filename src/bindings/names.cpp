/*
 * Holds five constant tables of integer codes and names and exposes each one as a no-argument
 * module function that turns its table into a new dict on every call. Each function is entered
 * through guarded. The module adds all of them from the span that fixed_name_functions returns.
 */
#include "bindings/names.hpp"

#include <cstdint>
#include <utility>

#include "bindings/dict_builder.hpp"
#include "bindings/guard.hpp"

namespace vesk::py {

namespace {

using Entry = std::pair<std::int64_t, const char*>;

// build_dict inserts the entries in table order, so a repeated code would keep its last name; a
// failed conversion gives null with the Python error set.
PyObject* build_map(std::span<const Entry> entries) {
  return build_dict(entries, PyLong_FromLongLong, PyUnicode_FromString);
}

// Code 0 has no entry, so looking up 0 in the returned dict raises KeyError.
constexpr Entry kTeams[] = {{1, "Spectator"}, {2, "Hidden King"}, {3, "Archmother"}};

// Only codes 1 and 4 are named; any other mode ID is absent from the dict.
constexpr Entry kGameModes[] = {{1, "6v6"}, {4, "street_brawl"}};

// The codes run without a gap from 0 to 4.
constexpr Entry kLifeStates[] = {
    {0, "alive"}, {1, "dying"}, {2, "dead"}, {3, "respawnable"}, {4, "respawning"},
};

constexpr Entry kPatronPhases[] = {{0, "normal"}, {1, "final"}, {2, "transforming"}};

// The table starts at -1, so the keys include a negative int; every value from -1 to 19 has an
// entry, 21 in all.
constexpr Entry kHitGroups[] = {
    {-1, "invalid"},
    {0, "generic"},
    {1, "head"},
    {2, "chest"},
    {3, "stomach"},
    {4, "left_arm"},
    {5, "right_arm"},
    {6, "left_leg"},
    {7, "right_leg"},
    {8, "neck"},
    {9, "unused"},
    {10, "gear"},
    {11, "special"},
    {12, "t2_boss_front_left_leg_weakpoint"},
    {13, "t2_boss_front_right_leg_weakpoint"},
    {14, "t2_boss_rear_left_leg_weakpoint"},
    {15, "t2_boss_rear_right_leg_weakpoint"},
    {16, "t2_boss_head_weakpoint"},
    {17, "t2_boss_back_weakpoint"},
    {18, "drone_boss_drone_weakpoint"},
    {19, "head_no_resist"},
};

// The two parameters are the module and the null argument that METH_NOARGS passes; neither is
// used.
PyObject* team_names(PyObject*, PyObject*) {
  return build_map(kTeams);
}
PyObject* game_mode_names(PyObject*, PyObject*) {
  return build_map(kGameModes);
}
PyObject* patron_phase_names(PyObject*, PyObject*) {
  return build_map(kPatronPhases);
}
PyObject* hitgroup_names(PyObject*, PyObject*) {
  return build_map(kHitGroups);
}
PyObject* lifestate_names(PyObject*, PyObject*) {
  return build_map(kLifeStates);
}

// Each docstring opens with the signature followed by "\n--\n\n", which CPython reads as the
// function's text signature. The table must outlive the function objects, because they keep
// pointers to these entries.
const PyMethodDef kFunctions[] = {
    {"team_names", guarded<team_names>, METH_NOARGS,
     "team_names()\n--\n\n"
     "Return a mapping of team number to team name.\n\n"
     "Returns:\n"
     "    A dict mapping team numbers (int) to team names (str)."},
    {"game_mode_names", guarded<game_mode_names>, METH_NOARGS,
     "game_mode_names()\n--\n\n"
     "Return a mapping of game mode ID to game mode name.\n\n"
     "Returns:\n"
     "    A dict mapping game mode IDs (int) to game mode names (str)."},
    {"patron_phase_names", guarded<patron_phase_names>, METH_NOARGS,
     "patron_phase_names()\n--\n\n"
     "Return a mapping of patron phase ID to phase name.\n\n"
     "The IDs are the values of CNPC_Boss_Tier3.m_ePhase: 0 normal (shielded),\n"
     "1 final (killable) and 2 transforming (vulnerable). Objectives that are not\n"
     "the patron report 0.\n\n"
     "Returns:\n"
     "    A dict mapping patron phase IDs (int) to phase names (str)."},
    {"hitgroup_names", guarded<hitgroup_names>, METH_NOARGS,
     "hitgroup_names()\n--\n\n"
     "Return a mapping of hit group ID to hit group name.\n\n"
     "The IDs are the values of HitGroup_t used by the hitgroup_id column of the\n"
     "damage frame: 0 generic, 1 head, 2 chest, 3 stomach, 4 to 7 the limbs\n"
     "(left_arm, right_arm, left_leg, right_leg), 8 neck, 10 gear, 11 special,\n"
     "12 to 18 the tier-2 and drone boss weakpoints, 19 head_no_resist and\n"
     "-1 invalid.\n\n"
     "Returns:\n"
     "    A dict mapping hit group IDs (int) to hit group names (str)."},
    {"lifestate_names", guarded<lifestate_names>, METH_NOARGS,
     "lifestate_names()\n--\n\n"
     "Return a mapping of life state ID to life state name.\n\n"
     "The IDs are the values of LifeState_t used by the lifestate column of\n"
     "player_ticks: 0 alive, 1 dying, 2 dead, 3 respawnable and 4 respawning.\n\n"
     "Returns:\n"
     "    A dict mapping life state IDs (int) to life state names (str)."},
};

}  // namespace

// The span covers all five entries, in the order of the table.
std::span<const PyMethodDef> fixed_name_functions() {
  return kFunctions;
}

}  // namespace vesk::py
