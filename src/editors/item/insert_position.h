// Where a browser's items go in the playlist they are handed to.
#pragma once

#include "framework/enum_helpers.h"

namespace velora {

// ipAuto leaves the choice to the keys held at the moment of the insert: Shift the top, Ctrl the
// end, neither the playlist's cursor.
VELORA_ENUM(TInsertPosition, "ip", (ipAuto, ipCursor, ipNext, ipTop, ipBottom), ())

}  // namespace velora
