// The one guard between the interpreter and the C++ code: every function, method, getter and slot
// the module hands to CPython is entered through `guarded<F>`, which runs F and turns a C++
// exception escaping it into a Python exception, so that no Python call can end in
// std::terminate:
//
//   std::bad_alloc, std::length_error    MemoryError (a container asked for more than there is)
//   any other std::exception             SystemError with what() as its text
//   anything else                        SystemError "unknown C++ exception"
//
// By the time the guard catches, the RAII guards inside F have run: the interpreter lock is held
// again (AllowThreads) and the object's borrow is given back, so the object stays usable. The
// guard also readies the calling thread for a throw (support/thread_exceptions.hpp) before F
// runs, so that a first std::bad_alloc on a Python thread can be thrown at all.
//
//   {"load", guarded_method<demo_load>(), METH_FASTCALL | METH_KEYWORDS, ...}
//   {"path", guarded<demo_get_path>, nullptr, ...}
#pragma once

#include "bindings/python.hpp"
#include "support/thread_exceptions.hpp"

namespace vesk::py {

// Sets the Python exception for the C++ exception being handled; call only inside a catch block,
// with the interpreter lock held.
void raise_current_exception() noexcept;

template <auto F>
struct Guarded;

template <class... Args, PyObject* (*F)(Args...)>
struct Guarded<F> {
  static PyObject* call(Args... args) noexcept {
    support::ready_exceptions_on_this_thread();
    try {
      return F(args...);
    } catch (...) {
      raise_current_exception();
      return nullptr;
    }
  }
};

// F behind the guard, with F's own signature.
template <auto F>
inline constexpr auto guarded = &Guarded<F>::call;

// The same as a method table entry takes it (METH_FASTCALL functions are stored cast).
template <auto F>
PyCFunction guarded_method() {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(guarded<F>));
}

}  // namespace vesk::py
