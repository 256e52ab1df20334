// tovi --trace: every frame on the line on standard error, in tovi-sim --trace's form
// ("-> 6046010403<ETX>  read block 4", "<- 600000...<ETX>  ok: ...").
#pragma once

#include "built_in_reader.h"

namespace tovi::cli {

FrameTrace stderr_trace();

}  // namespace tovi::cli
