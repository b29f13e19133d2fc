// AllowThreads: releases the interpreter lock for the guard's lifetime and
// takes it back when the guard goes away, on every path out of the scope
// (return, early return, exception). No Python object may be touched while
// the guard is alive.
#pragma once

#include "bindings/python.hpp"

#include <utility>

namespace vesk::py {

class AllowThreads {
 public:
  AllowThreads() : state_(PyEval_SaveThread()) {}
  ~AllowThreads() { PyEval_RestoreThread(state_); }
  AllowThreads(const AllowThreads&) = delete;
  AllowThreads& operator=(const AllowThreads&) = delete;

 private:
  PyThreadState* state_;
};

// Runs `work` with the interpreter lock released and returns its result.
template <class Work>
decltype(auto) without_gil(Work&& work) {
  AllowThreads released;
  return std::forward<Work>(work)();
}

}  // namespace vesk::py
