// The Python class `Demo`, assembled from pieces.
//
// Each file that implements members of `Demo` registers a method block (its
// PyMethodDef and PyGetSetDef tables) when the library is loaded, from a
// static constructor:
//
//   const bool registered = vesk::py::register_demo_block({kMethods, kGetSets});
//
// `demo_type()` builds the type on first use from the class's own slots and
// every block registered by then, in registration order. The tables must be
// in static storage, without their null terminators, and stay unchanged.
//
// Every member follows the object's borrow rule (borrow.hpp) through `borrow`.
#pragma once

#include "bindings/python.hpp"

#include <span>

#include "bindings/borrow.hpp"

namespace vesk::py {

struct Demo;

struct DemoObject {
  PyObject_HEAD
  BorrowFlag borrow;
  // Owned; set by the constructor before the object is visible to Python.
  Demo* demo;
};

struct DemoMethodBlock {
  std::span<const PyMethodDef> methods;
  std::span<const PyGetSetDef> getsets;
};

// Adds a block; always returns true, for use in a static initializer.
bool register_demo_block(DemoMethodBlock block);

// The blocks registered so far.
std::span<const DemoMethodBlock> demo_blocks();

// Borrowed reference to the type, built on first call; null with an error set
// when it cannot be built. Needs the interpreter lock.
PyTypeObject* demo_type();

}  // namespace vesk::py
