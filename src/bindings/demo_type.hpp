// The Python class `Demo`: its object layout and its type object.
//
// demo_type.cpp holds the class's whole definition in one place, in the manner of CPython's own
// extension modules: the slots, the docstring with the constructor's text signature, and the
// method and property tables, grouped by the file that implements the members. A new member is
// a function declared next to its implementation and a row in the matching group here.
//
// Every member follows the object's borrow rule (borrow.hpp) through `borrow`.
#pragma once

#include "bindings/python.hpp"

#include "bindings/borrow.hpp"

namespace vesk::py {

struct Demo;

struct DemoObject {
  PyObject_HEAD
  BorrowFlag borrow;
  // Owned; set by the constructor before the object is visible to Python.
  Demo* demo;
};

// Borrowed reference to the type, built on first call; null with an error set
// when it cannot be built. Needs the interpreter lock.
PyTypeObject* demo_type();

}  // namespace vesk::py
