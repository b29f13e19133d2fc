#include "bindings/demo_type.hpp"

#include <memory>

#include "bindings/demo.hpp"
#include "bindings/hero_stats.hpp"

namespace vesk::py {

namespace {

void demo_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  auto* demo = reinterpret_cast<DemoObject*>(self);
  delete demo->demo;
  std::destroy_at(&demo->borrow);
  type->tp_free(self);
  Py_DECREF(type);
}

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

// The methods, one group per implementing file; the rows keep the order Python lists them in.
PyMethodDef kMethods[] = {
    // The file itself (demo.cpp).
    {"verify", demo_verify, METH_NOARGS,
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

    // Hero statistics (hero_stats.cpp).
    {"_calculate_hero_stats",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(demo_calculate_hero_stats)),
     METH_FASTCALL | METH_KEYWORDS,
     "_calculate_hero_stats($self, directory, ticks, *, stats, mode=\"current\", "
     "steam_ids=None, heroes=None, explain=False, strict=True)\n"
     "--\n"
     "\n"},

    {nullptr, nullptr, 0, nullptr},
};

// The read-only properties, grouped the same way.
PyGetSetDef kGetSets[] = {
    // The match facts read when the file is opened (demo.cpp).
    {"path", demo_get_path, nullptr, "The path to the demo file.", nullptr},
    {"total_ticks", demo_get_total_ticks, nullptr, "The total number of ticks in the demo.",
     nullptr},
    {"total_seconds", demo_get_total_seconds, nullptr, "The total duration of the demo in seconds.",
     nullptr},
    {"total_clock_time", demo_get_total_clock_time, nullptr,
     "The total duration of the demo as a formatted string (for example, \"12:34\").", nullptr},
    {"build", demo_get_build, nullptr, "The build number of the game that recorded the demo.",
     nullptr},
    {"map_name", demo_get_map_name, nullptr, "The name of the map the demo was recorded on.",
     nullptr},
    {"match_id", demo_get_match_id, nullptr,
     "The match ID for this demo, or ``None`` if the demo does not carry one\n"
     "(for example a partial capture or sandbox / custom content).",
     nullptr},
    {"game_mode", demo_get_game_mode, nullptr,
     "The game mode ID for this demo.\n"
     "\n"
     "Use ``game_mode_names()`` to resolve IDs to names.",
     nullptr},
    {"tick_rate", demo_get_tick_rate, nullptr, "The tick rate of the demo (ticks per second).",
     nullptr},

    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot kSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(demo_dealloc)},
    {Py_tp_new, reinterpret_cast<void*>(demo_new)},
    {Py_tp_doc, const_cast<char*>(kDemoDoc)},
    {Py_tp_repr, reinterpret_cast<void*>(demo_repr)},
    {Py_tp_str, reinterpret_cast<void*>(demo_repr)},
    {Py_tp_methods, kMethods},
    {Py_tp_getset, kGetSets},
    {0, nullptr},
};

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

PyTypeObject* demo_type() {
  if (type_cell != nullptr) return type_cell;
  PyObject* type = PyType_FromSpec(&kSpec);
  if (type == nullptr) return nullptr;
  type_cell = reinterpret_cast<PyTypeObject*>(type);
  return type_cell;
}

}  // namespace vesk::py
