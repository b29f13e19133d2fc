// The dataset members of `Demo` and the request behind them.
//
// `load_datasets` is the one road by which datasets get built: the 22 dataset properties ask it
// for their own code, `Demo.load(*datasets)` for the parsed names and construction with
// `preload` for kills, damage and abilities. In order: street-brawl datasets on a demo whose
// game mode is not 4 raise NotStreetBrawlError; the needs are computed (nothing needed returns at
// once, with no Python call and no file read); with the interpreter lock held the Python
// callbacks run (vesk.breakable_names() for breakables, vesk.data.update() and the
// stat-modifier types of its catalog for stat_modifier_events); a requested dataset whose rows
// this version does not build raises RuntimeError naming it; then, with the lock released, the
// snapshot pass (player_ticks, world_ticks, troopers) and the filtered pass (every other
// dataset) run at the same time, each with its own session. Their outcomes are taken as if the
// snapshot pass had run first: its failure is raised whatever the filtered pass did, and stores
// nothing; otherwise its frames are stored, then the filtered pass's failure is raised or its
// completion stores each frame in its cache slot as soon as it is built.
#pragma once

#include <span>

#include "bindings/python.hpp"
#include "game/datasets/dataset.hpp"
#include "support/frame/data_frame.hpp"

namespace vesk::py {

struct Demo;

// False with the Python exception set. The caller holds the interpreter lock and the `Demo`
// exclusively (or is constructing it).
bool load_datasets(Demo& demo, std::span<const Dataset> requested);

// The frame in the dataset's cache slot; null, with RuntimeError "dataset '{name}' was not cached
// after loading" set, when the slot is empty. Builds nothing.
const support::DataFrame* loaded_frame(const Demo& demo, Dataset dataset);

// The members, for the type's tables (demo_type.cpp).

// A dataset property: under the exclusive borrow, the request for the one dataset, then a new
// polars.DataFrame over its cached frame.
PyObject* demo_get_dataset(PyObject* self, Dataset dataset);
template <Dataset kDataset>
PyObject* demo_dataset_getter(PyObject* self, void*) {
  return demo_get_dataset(self, kDataset);
}
// The property's docstring: its first line, its columns and its loading note.
const char* dataset_doc(Dataset dataset);

// load(*datasets): names parsed in order (the first unknown one raises ValueError before
// anything is built), then one request.
PyObject* demo_load(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
// The static method available_datasets(): the 22 names in code order.
PyObject* demo_available_datasets(PyObject*, PyObject*);

}  // namespace vesk::py
