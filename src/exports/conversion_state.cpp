// Storage of the progress value and the stop request; both are 0 at load.
#include "exports/conversion_state.h"

namespace mp3wave {

std::atomic<std::uint16_t> ConversionProgress{0};
std::atomic<std::uint32_t> StopRequested{0};

}  // namespace mp3wave
