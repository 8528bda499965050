// Walks over the installed codec drivers.
#pragma once

#include <cstdint>

namespace mp3wave {

std::int32_t IsMP3CodecFound();

}  // namespace mp3wave
