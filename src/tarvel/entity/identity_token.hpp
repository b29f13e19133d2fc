// IdentityToken: a shared object whose address identifies one install of serializers or one
// class table. Copies of a container share its token; every new install or class table makes a
// new one, so comparing token pointers tells whether derived caches are still current.
#pragma once

#include <memory>

namespace tarvel {

struct Identity {};
using IdentityToken = std::shared_ptr<const Identity>;

inline IdentityToken new_identity_token() {
  return std::make_shared<const Identity>();
}

}  // namespace tarvel
