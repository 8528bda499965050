// The two process-wide values shared by the converters and the host: the
// published progress and the stop request. Plain values in relaxed atomics, so
// that a reader on another thread sees either the old or the new value. The
// engines reach them only through ProcessConversionControl().
#pragma once

#include <atomic>
#include <cstdint>

#include "common/conversion_control.h"

namespace mp3wave {

extern std::atomic<std::uint16_t> ConversionProgress;
extern std::atomic<std::uint32_t> StopRequested;

// The control over ConversionProgress and StopRequested that the exported
// converters hand their engine.
ConversionControl& ProcessConversionControl();

}  // namespace mp3wave
