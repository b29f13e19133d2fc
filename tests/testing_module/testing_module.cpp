// `_vesk_testing`: a test-only extension module that exposes pieces of the
// binding layer to pytest: the argument matcher on a sample signature, the
// borrow guard, frames of sample columns handed to polars, and the guard that turns
// C++ exceptions into Python ones.
#include "registry.hpp"
#include "bindings/python.hpp"

#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bindings/arguments.hpp"
#include "bindings/borrow.hpp"
#include "bindings/gil.hpp"
#include "bindings/guard.hpp"
#include "bindings/owned_ref.hpp"
#include "bindings/polars_frame.hpp"
#include "support/frame/column_builder.hpp"
#include "support/frame/data_frame.hpp"

namespace vesk::py {
namespace {

// Optional parameters that were not passed leave null slots, which come back as None here.
PyObject* none_if_null(PyObject* object) { return Py_NewRef(object ? object : Py_None); }

// sample(a, b=None, *, c, d=None): returns (a, b, c, d), c converted to a C long.
PyObject* sample_signature(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // The third field is true for the two parameters without defaults, a and c.
  static constexpr Param kParams[] = {
      {"a", ParamKind::PositionalOrKeyword, true},
      {"b", ParamKind::PositionalOrKeyword, false},
      {"c", ParamKind::KeywordOnly, true},
      {"d", ParamKind::KeywordOnly, false},
  };
  static constexpr Signature kSignature{"sample", kParams};
  // Filled in kParams order: a, b, c, d.
  PyObject* slots[4];
  if (!match_arguments(kSignature, args, nargs, kwnames, slots)) return nullptr;
  // -1 is both a valid result and the error marker, so PyErr_Occurred tells them apart. An
  // argument of c = -1 passes.
  const long c = PyLong_AsLong(slots[2]);
  if (c == -1 && PyErr_Occurred()) {
    argument_error("c");
    return nullptr;
  }
  // PyTuple_Pack takes its own reference to each item, so converted is released on return while
  // the tuple keeps the value.
  OwnedRef converted = OwnedRef::steal(PyLong_FromLong(c));
  if (!converted) return nullptr;
  return PyTuple_Pack(4, none_if_null(slots[0]), none_if_null(slots[1]), converted.get(),
                      none_if_null(slots[3]));
}

// An object with a borrow state; the methods call `fn()` while holding a borrow.
struct BorrowableObject {
  // Must come first so that a PyObject* can be cast to BorrowableObject*.
  PyObject_HEAD
  BorrowFlag borrow;
};

// tp_alloc gives raw memory and runs no C++ constructor, so the borrow flag is
// placement-constructed. On allocation failure, null is returned unchanged.
PyObject* borrowable_new(PyTypeObject* type, PyObject*, PyObject*) {
  PyObject* self = type->tp_alloc(type, 0);
  if (self != nullptr) new (&reinterpret_cast<BorrowableObject*>(self)->borrow) BorrowFlag();
  return self;
}

// The type is read before the object is freed. An instance of a type made by PyType_FromSpec holds
// a reference to its type, dropped here last.
void borrowable_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  std::destroy_at(&reinterpret_cast<BorrowableObject*>(self)->borrow);
  type->tp_free(self);
  Py_DECREF(type);
}

// The borrow object lives until return, so fn runs while the shared borrow is held. A failed take
// returns null to the caller.
PyObject* with_shared(PyObject* self, PyObject* fn) {
  auto borrow = SharedBorrow::take(reinterpret_cast<BorrowableObject*>(self)->borrow);
  if (!borrow) return nullptr;
  return PyObject_CallNoArgs(fn);
}

PyObject* with_exclusive(PyObject* self, PyObject* fn) {
  auto borrow = ExclusiveBorrow::take(reinterpret_cast<BorrowableObject*>(self)->borrow);
  if (!borrow) return nullptr;
  return PyObject_CallNoArgs(fn);
}

PyMethodDef borrowable_methods[] = {
    {"with_shared", with_shared, METH_O, nullptr},
    {"with_exclusive", with_exclusive, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot borrowable_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(borrowable_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(borrowable_dealloc)},
    {Py_tp_methods, borrowable_methods},
    {0, nullptr},
};

// The basic size covers the C++ member, so tp_alloc reserves room for it.
PyType_Spec borrowable_spec = {"_vesk_testing.Borrowable", sizeof(BorrowableObject), 0,
                               Py_TPFLAGS_DEFAULT, borrowable_slots};

// A frame of sample columns; `free()` drops it while polars frames made from
// it live on.
struct FrameObject {
  PyObject_HEAD
  std::optional<support::DataFrame> frame;
};

void frame_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  // Destroys the optional, and with it the frame if free() has not already dropped it.
  std::destroy_at(&reinterpret_cast<FrameObject*>(self)->frame);
  type->tp_free(self);
  Py_DECREF(type);
}

PyObject* frame_to_polars_method(PyObject* self, PyObject*) {
  auto& frame = reinterpret_cast<FrameObject*>(self)->frame;
  // After free(), to_polars raises RuntimeError instead of reading an empty optional.
  if (!frame) {
    PyErr_SetString(PyExc_RuntimeError, "frame freed");
    return nullptr;
  }
  return frame_to_polars(*frame);
}

PyObject* frame_free(PyObject* self, PyObject*) {
  reinterpret_cast<FrameObject*>(self)->frame.reset();
  Py_RETURN_NONE;
}

PyMethodDef frame_methods[] = {
    {"to_polars", frame_to_polars_method, METH_NOARGS, nullptr},
    {"free", frame_free, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot frame_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(frame_dealloc)},
    {Py_tp_methods, frame_methods},
    {0, nullptr},
};

// Python code cannot call Frame() directly; in this module, instances come only from sample_frame.
PyType_Spec frame_spec = {"_vesk_testing.Frame", sizeof(FrameObject), 0,
                          Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, frame_slots};

// Created once on the first init and kept for the life of the process, so a second init reuses the
// same type object.
PyObject* frame_type = nullptr;

// Row i of every sample column; tests/python/test_frames.py computes the same.
support::DataFrame sample_columns(std::size_t rows, bool with_nulls) {
  support::BooleanBuilder b;
  support::Int32Builder i32;
  support::Int64Builder i64;
  support::UInt32Builder u32;
  support::UInt64Builder u64;
  support::Float32Builder f32;
  support::Float64Builder f64;
  support::StringBuilder str;
  support::ListUInt32Builder list_u32;
  support::ListInt64Builder list_i64;
  support::ListStringBuilder list_str;
  std::vector<std::uint32_t> u32_items;
  std::vector<std::int64_t> i64_items;
  std::vector<std::string> str_items;
  for (std::size_t i = 0; i < rows; ++i) {
    // Rows where i % 4 == 1 (rows 1, 5, 9 and so on) are null in every column.
    if (with_nulls && i % 4 == 1) {
      b.push_null(), i32.push_null(), i64.push_null(), u32.push_null(), u64.push_null();
      f32.push_null(), f64.push_null(), str.push_null(), list_u32.push_null();
      list_i64.push_null(), list_str.push_null();
      continue;
    }
    const auto n = static_cast<std::int64_t>(i);
    b.push(i % 3 == 0);
    // For row 2: i32 = 14 - 1000 = -986, i64 = 6000000000 - 5 = 5999999995 (past the int32 range),
    // and u32 = 5308871522 mod 2^32 = 1013904226. The same row gives u64 = max - 2, f32 = 0.5 and
    // f64 = 0.2.
    i32.push(static_cast<std::int32_t>(n * 7 - 1000));
    i64.push(n * 3000000000LL - 5);
    u32.push(static_cast<std::uint32_t>(i * 2654435761ULL));
    u64.push(std::numeric_limits<std::uint64_t>::max() - i);
    f32.push(static_cast<float>(i) / 4.0f);
    f64.push(static_cast<double>(i) * 0.1);
    const std::string number = std::to_string(i);
    // i % 5 is checked first, so row 35 gets the long text. Multiples of 7 that are not multiples
    // of 5 get a two-byte non-ASCII prefix.
    str.push(i % 5 == 0   ? "a longer text for row " + number
             : i % 7 == 0 ? "\xC3\xA9" + number
                          : "s" + number);
    u32_items.clear();
    i64_items.clear();
    str_items.clear();
    // The u32 and string lists have i % 3 items; the i64 list has i % 4 items. For example, row 5
    // gives u32 [5, 6], strings ["t5", "item 5 with a long text"] and i64 [0]. Row 6 gives i64 [0,
    // -6].
    for (std::size_t k = 0; k < i % 3; ++k) {
      u32_items.push_back(static_cast<std::uint32_t>(i + k));
      str_items.push_back(k == 1 ? "item " + number + " with a long text" : "t" + number);
    }
    for (std::size_t k = 0; k < i % 4; ++k) i64_items.push_back(-(n * static_cast<std::int64_t>(k)));
    list_u32.push(std::span<const std::uint32_t>(u32_items));
    list_i64.push(std::span<const std::int64_t>(i64_items));
    list_str.push(std::span<const std::string>(str_items));
  }
  std::vector<support::Column> columns;
  columns.push_back(std::move(b).finish("bool"));
  columns.push_back(std::move(i32).finish("i32"));
  columns.push_back(std::move(i64).finish("i64"));
  columns.push_back(std::move(u32).finish("u32"));
  columns.push_back(std::move(u64).finish("u64"));
  columns.push_back(std::move(f32).finish("f32"));
  columns.push_back(std::move(f64).finish("f64"));
  columns.push_back(std::move(str).finish("str"));
  columns.push_back(std::move(list_u32).finish("list_u32"));
  columns.push_back(std::move(list_i64).finish("list_i64"));
  columns.push_back(std::move(list_str).finish("list_str"));
  // The result of df_from_columns is dereferenced directly, without a check.
  return *support::df_from_columns(std::move(columns));
}

// sample_frame(rows, with_nulls) -> Frame
PyObject* sample_frame(PyObject*, PyObject* args) {
  Py_ssize_t rows = 0;
  int with_nulls = 0;
  // "n" reads a Py_ssize_t, and "p" reads any object as a truth value.
  if (!PyArg_ParseTuple(args, "np", &rows, &with_nulls)) return nullptr;
  if (rows < 0) {
    PyErr_SetString(PyExc_ValueError, "rows must not be negative");
    return nullptr;
  }
  auto* type = reinterpret_cast<PyTypeObject*>(frame_type);
  PyObject* self = type->tp_alloc(type, 0);
  if (self == nullptr) return nullptr;
  auto* object = reinterpret_cast<FrameObject*>(self);
  // The empty optional is constructed first because tp_alloc runs no constructor; without it, the
  // assignment would target an unconstructed object.
  new (&object->frame) std::optional<support::DataFrame>();
  // Building a million rows takes a moment; other threads may run meanwhile.
  object->frame = without_gil(
      [&] { return sample_columns(static_cast<std::size_t>(rows), with_nulls != 0); });
  return self;
}

// gil_paths() -> (held inside the guard, held after a normal return, held
// after an exception left the guarded scope)
PyObject* gil_paths(PyObject*, PyObject*) {
  // The first check runs inside without_gil, while the GIL is released; the second runs after it
  // returns.
  const bool inside = without_gil([] { return PyGILState_Check() != 0; });
  const bool after_return = PyGILState_Check() != 0;
  bool after_throw = false;
  try {
    // released is destroyed while the exception unwinds, before the handler runs, so after_throw
    // reports the GIL state at that point.
    AllowThreads released;
    throw std::runtime_error("leaves the scope");
  } catch (const std::runtime_error&) {
    after_throw = PyGILState_Check() != 0;
  }
  return Py_BuildValue("(OOO)", inside ? Py_True : Py_False, after_return ? Py_True : Py_False,
                       after_throw ? Py_True : Py_False);
}

// throw_cpp(kind) -> None, or the C++ exception `kind` names thrown behind the module's guard.
PyObject* throw_cpp(PyObject*, PyObject* kind) {
  // Returns null with an exception set when kind is not a str.
  const char* name = PyUnicode_AsUTF8(kind);
  if (name == nullptr) return nullptr;
  const std::string_view what(name);
  if (what == "bad_alloc") throw std::bad_alloc();
  if (what == "length_error") {
    std::vector<std::int64_t> too_long;
    // Reserving past max_size throws std::length_error.
    too_long.reserve(too_long.max_size() + 1);
  }
  if (what == "runtime_error") throw std::runtime_error("a worker broke");
  // The message holds a byte that is not valid UTF-8, which checks how the guard turns what() into
  // Python text.
  if (what == "latin1") throw std::runtime_error("caf\xe9");
  // An exception that is not derived from std::exception.
  if (what == "int") throw 7;
  Py_RETURN_NONE;
}

// empty_frame() -> polars.DataFrame of no columns
PyObject* empty_frame(PyObject*, PyObject*) {
  return frame_to_polars(*support::df_from_columns({}));
}

// sample_signature has the fastcall signature, so it is cast through a plain function pointer to
// PyCFunction. throw_cpp is wrapped in guarded so that C++ exceptions do not leave through the
// Python C API.
PyMethodDef module_methods[] = {
    {"sample_signature", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(sample_signature)),
     METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"sample_frame", sample_frame, METH_VARARGS, nullptr},
    {"empty_frame", empty_frame, METH_NOARGS, nullptr},
    {"gil_paths", gil_paths, METH_NOARGS, nullptr},
    {"throw_cpp", guarded<throw_cpp>, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// An m_size of -1 means no per-module state; globals such as frame_type are shared instead.
PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "_vesk_testing", "Test-only access to vesk's binding layer.", -1,
    module_methods,        nullptr,         nullptr,
    nullptr,               nullptr,
};

// Creates the module, adds a fresh Borrowable type, reuses or creates Frame, then adds every
// function table registered by other files' static constructors. Those constructors run when the
// library loads, before this function. On failure, OwnedRef releases whatever was created so far.
PyObject* init() {
  OwnedRef module = OwnedRef::steal(PyModule_Create(&module_def));
  if (!module) return nullptr;
  OwnedRef borrowable = OwnedRef::steal(PyType_FromSpec(&borrowable_spec));
  // PyModule_AddObjectRef adds its own reference, so the OwnedRef still drops its reference when
  // init returns.
  if (!borrowable || PyModule_AddObjectRef(module.get(), "Borrowable", borrowable.get()) < 0) {
    return nullptr;
  }
  if (frame_type == nullptr) {
    frame_type = PyType_FromSpec(&frame_spec);
    if (frame_type == nullptr) return nullptr;
  }
  if (PyModule_AddObjectRef(module.get(), "Frame", frame_type) < 0) return nullptr;
  for (PyMethodDef* table : testing::method_tables()) {
    if (PyModule_AddFunctions(module.get(), table) < 0) return nullptr;
  }
  // Hands the module reference over to the import machinery.
  return module.release();
}

}  // namespace
}  // namespace vesk::py

// CPython finds this function by name, so it must stay PyInit_ followed by the module name.
PyMODINIT_FUNC PyInit__vesk_testing(void) { return vesk::py::init(); }
