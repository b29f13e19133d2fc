// build_dict: a new Python dict made from C++ key/value pairs.
//
// For every pair (k, v) of `pairs`, in order, the dict maps make_key(k) to make_value(v); both
// return new references (null on failure). The result is the new dict, or null with the Python
// error set when any step fails; nothing is left half-built. Needs the interpreter lock.
#pragma once

#include "bindings/owned_ref.hpp"

namespace vesk::py {

template <class Pairs, class MakeKey, class MakeValue>
PyObject* build_dict(const Pairs& pairs, MakeKey make_key, MakeValue make_value) {
  OwnedRef dict = OwnedRef::steal(PyDict_New());
  if (!dict) return nullptr;
  for (const auto& [k, v] : pairs) {
    OwnedRef key = OwnedRef::steal(make_key(k));
    OwnedRef value = OwnedRef::steal(make_value(v));
    if (!key || !value || PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) return nullptr;
  }
  return dict.release();
}

}  // namespace vesk::py
