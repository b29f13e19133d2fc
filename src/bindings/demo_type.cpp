#include "bindings/demo_type.hpp"

#include <memory>
#include <new>
#include <vector>

#include "bindings/demo.hpp"

namespace vesk::py {

namespace {

// A function-local static, so that static constructors of other files may
// register before this file's own statics would have been initialised.
std::vector<DemoMethodBlock>& registry() {
  static std::vector<DemoMethodBlock> blocks;
  return blocks;
}

void demo_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  auto* demo = reinterpret_cast<DemoObject*>(self);
  delete demo->demo;
  std::destroy_at(&demo->borrow);
  type->tp_free(self);
  Py_DECREF(type);
}

// Filled once under the interpreter lock; the type lives as long as the process.
PyTypeObject* type_cell = nullptr;

}  // namespace

bool register_demo_block(DemoMethodBlock block) {
  registry().push_back(block);
  return true;
}

std::span<const DemoMethodBlock> demo_blocks() { return registry(); }

PyTypeObject* demo_type() {
  if (type_cell != nullptr) return type_cell;
  // The merged tables must outlive the type, which is never freed.
  static std::vector<PyMethodDef> methods;
  static std::vector<PyGetSetDef> getsets;
  methods.clear();
  getsets.clear();
  for (const DemoMethodBlock& block : registry()) {
    methods.insert(methods.end(), block.methods.begin(), block.methods.end());
    getsets.insert(getsets.end(), block.getsets.begin(), block.getsets.end());
  }
  methods.push_back(PyMethodDef{nullptr, nullptr, 0, nullptr});
  getsets.push_back(PyGetSetDef{nullptr, nullptr, nullptr, nullptr, nullptr});

  // The class's own slots; the docstring carries the constructor's text signature.
  PyType_Slot slots[] = {
      {Py_tp_dealloc, reinterpret_cast<void*>(demo_dealloc)},
      {Py_tp_new, reinterpret_cast<void*>(demo_new)},
      {Py_tp_doc, const_cast<char*>(kDemoClassDoc)},
      {Py_tp_repr, reinterpret_cast<void*>(demo_repr)},
      {Py_tp_str, reinterpret_cast<void*>(demo_repr)},
      {Py_tp_methods, methods.data()},
      {Py_tp_getset, getsets.data()},
      {0, nullptr},
  };
  PyType_Spec type_desc = {
      "_vesk.Demo",
      static_cast<int>(sizeof(DemoObject)),
      0,
      Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
      slots,
  };
  PyObject* type = PyType_FromSpec(&type_desc);
  if (type == nullptr) return nullptr;
  type_cell = reinterpret_cast<PyTypeObject*>(type);
  return type_cell;
}

}  // namespace vesk::py
