// Handing the allocator's free pages back to the system.
#pragma once

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vesk::support {

// Parts built on other threads sit in those threads' arenas, where freeing them alone keeps
// their pages resident; a stack of large parts would otherwise hold the rows twice after all.
inline void give_back_free_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace vesk::support
