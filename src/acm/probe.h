// Whether the codec-manager conversion would get past its first stage.
#pragma once

#include <cstdint>

namespace mp3wave {

std::int32_t IsConversionPossible(const char* path);

}  // namespace mp3wave
