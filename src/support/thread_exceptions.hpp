// ready_exceptions_on_this_thread(): makes sure the calling thread can throw when memory runs out.
//
// libstdc++ keeps each thread's exception state in a thread-local block. When libstdc++ comes
// with a module loaded at run time (the Python extension), the dynamic loader allocates that
// block on the thread's first access, which is normally its first throw. If that first throw is
// a std::bad_alloc, the block cannot be allocated either, and the loader ends the process
// ("cannot allocate memory for thread-local data") before any handler runs. Touching the state
// early, while there is memory, allocates the block; later calls cost one thread-local lookup.
// Call it on entry from Python and at the start of every worker thread.
#pragma once

#include <exception>

namespace vesk::support {

inline void ready_exceptions_on_this_thread() {
  // Reading the count is enough; the volatile keeps the call, which is declared pure.
  [[maybe_unused]] volatile int pending = std::uncaught_exceptions();
}

}  // namespace vesk::support
