/*
 * Builds the Python `Demo` object and answers its plain match-fact members. demo_new converts
 * `path` and the keyword-only `preload`, and has Demo::open build the whole record, preloading
 * kills, damage and abilities when asked. Only after that does it allocate the Python object and
 * move the borrow flag and record pointer into it, so a failed open leaves no half-built object.
 * Every reader here goes through `shared`, which holds a shared borrow while it turns a stored
 * fact into a Python value.
 */
#include "bindings/demo.hpp"

#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "bindings/arguments.hpp"
#include "bindings/clock_text.hpp"
#include "bindings/datasets.hpp"
#include "bindings/demo_type.hpp"
#include "bindings/owned_ref.hpp"
#include "bindings/to_py_err.hpp"

namespace vesk::py {

namespace {

// Reinterprets the object as its C layout; valid only for objects of the Demo type, which
// demo_record and demo_borrow assume of `self`.
DemoObject* demo_object(PyObject* self) {
  return reinterpret_cast<DemoObject*>(self);
}

// Decodes with the "replace" error handler, so invalid UTF-8 in a path or map name becomes
// replacement characters instead of raising.
PyObject* new_str(std::string_view text) {
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
}

// Runs `read` on the record under a shared borrow.
template <class Read>
PyObject* shared(PyObject* self, Read&& read) {
  // The guard lives until the reader returns, so the record is only read while borrowed; when the
  // borrow cannot be taken the call returns null at once.
  const auto borrow = SharedBorrow::take(demo_borrow(self));
  if (!borrow) return nullptr;
  // std::as_const hands the reader a const record, so a shared-borrow reader cannot fill lazy
  // fields.
  return std::forward<Read>(read)(std::as_const(demo_record(self)));
}

}  // namespace

std::unique_ptr<Demo> Demo::open(std::string_view path, bool preload) {
  auto file = open_demo_file(path);
  if (!file) {
    raise_error(file.error());
    return nullptr;
  }
  auto demo = std::make_unique<Demo>();
  // Assigning only the DemoFile base moves the opened file in and leaves every lazy field at its
  // default.
  static_cast<DemoFile&>(*demo) = std::move(*file);
  demo->preload = preload;

  // Kills, damage and abilities in one request, so one pass builds all three.
  if (preload) {
    constexpr Dataset kPreloaded[] = {Dataset::kills, Dataset::damage, Dataset::abilities};
    // On a load failure the unique_ptr is dropped here, destroying the partly filled record, so
    // nothing of the failed construction survives.
    if (!load_datasets(*demo, kPreloaded)) return nullptr;
  }
  return demo;
}

Demo& demo_record(PyObject* self) {
  return *demo_object(self)->demo;
}

BorrowFlag& demo_borrow(PyObject* self) {
  return demo_object(self)->borrow;
}

PyObject* demo_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static constexpr Param kParams[] = {
      {"path", ParamKind::PositionalOrKeyword, true},
      {"preload", ParamKind::KeywordOnly, false},
  };
  static constexpr Signature kSignature{"Demo", kParams};
  PyObject* values[2];
  if (!match_tuple_arguments(kSignature, args, kwargs, values)) return nullptr;
  const auto path = str_argument(values[0], "path");
  if (!path) return nullptr;
  // Without a `preload` keyword, preloading is on.
  bool preload = true;
  if (values[1] != nullptr) {
    const auto flag = bool_argument(values[1], "preload");
    if (!flag) return nullptr;
    preload = *flag;
  }

  std::unique_ptr<Demo> record = Demo::open(*path, preload);
  if (!record) return nullptr;
  // The record is opened before tp_alloc so the slow, fallible work finishes first; if allocation
  // fails, `record` still owns the Demo and frees it on return.
  PyObject* self = type->tp_alloc(type, 0);
  if (self == nullptr) return nullptr;
  // Placement new constructs the BorrowFlag inside the raw object storage; record.release() then
  // hands ownership of the Demo to the object.
  new (&demo_object(self)->borrow) BorrowFlag();
  demo_object(self)->demo = record.release();
  return self;
}

PyObject* demo_repr(PyObject* self) {
  return shared(self, [](const Demo& demo) {
    // For a demo of 54000 ticks the text ends in `", ticks=54000)`.
    return new_str("Demo(path=\"" + canonical_or_given(demo.path) +
                   "\", ticks=" + std::to_string(demo.total_ticks) + ")");
  });
}

PyObject* demo_verify(PyObject* self, PyObject*) {
  return shared(self, [](const Demo& demo) -> PyObject* {
    // The header of the parser's bytes is checked again on each call; success returns True, and
    // any failure raises rather than returning False.
    if (auto checked = check_demo_header(demo.parser->bytes()); !checked) {
      return raise_error(checked.error());
    }
    Py_RETURN_TRUE;
  });
}

PyObject* demo_get_path(PyObject* self, void*) {
  return shared(self, [](const Demo& demo) -> PyObject* {
    // Imports pathlib on every access and builds pathlib.Path(path); each OwnedRef drops its
    // reference on every early return.
    OwnedRef pathlib = OwnedRef::steal(PyImport_ImportModule("pathlib"));
    if (!pathlib) return nullptr;
    OwnedRef path_type = OwnedRef::steal(PyObject_GetAttrString(pathlib.get(), "Path"));
    if (!path_type) return nullptr;
    OwnedRef text = OwnedRef::steal(new_str(demo.path));
    if (!text) return nullptr;
    return PyObject_CallOneArg(path_type.get(), text.get());
  });
}

PyObject* demo_get_total_ticks(PyObject* self, void*) {
  return shared(self, [](const Demo& demo) { return PyLong_FromLong(demo.total_ticks); });
}

PyObject* demo_get_total_seconds(PyObject* self, void*) {
  return shared(self, [](const Demo& demo) {
    return PyFloat_FromDouble(static_cast<double>(demo.total_seconds));
  });
}

PyObject* demo_get_total_clock_time(PyObject* self, void*) {
  return shared(self, [](const Demo& demo) {
    return new_str(clock_text(static_cast<double>(demo.total_seconds)));
  });
}

PyObject* demo_get_build(PyObject* self, void*) {
  return shared(self, [](const Demo& demo) { return PyLong_FromLong(demo.build); });
}

PyObject* demo_get_map_name(PyObject* self, void*) {
  return shared(self, [](const Demo& demo) { return new_str(demo.map_name); });
}

PyObject* demo_get_match_id(PyObject* self, void*) {
  return shared(self, [](const Demo& demo) -> PyObject* {
    // A demo without a match id gives None, not 0.
    if (!demo.match_id) Py_RETURN_NONE;
    return PyLong_FromUnsignedLongLong(*demo.match_id);
  });
}

PyObject* demo_get_game_mode(PyObject* self, void*) {
  return shared(self, [](const Demo& demo) { return PyLong_FromLongLong(demo.game_mode); });
}

PyObject* demo_get_tick_rate(PyObject* self, void*) {
  return shared(self, [](const Demo& demo) { return PyLong_FromLong(demo.tick_rate); });
}

}  // namespace vesk::py
