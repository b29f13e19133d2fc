// Text that must be valid UTF-8, made so without failing: a byte sequence that is not UTF-8 is
// copied with each maximal invalid subpart replaced by U+FFFD.
#pragma once

#include <string_view>
#include <vector>

namespace vesk::support {

// Appends `text` to `out`, replacing invalid UTF-8.
void append_utf8_lossy(std::vector<char>& out, std::string_view text);

}  // namespace vesk::support
