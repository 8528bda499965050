// Playing-time and bit-rate estimates from the first frame header.
#pragma once

#include <cstdint>

namespace mp3wave {

std::uint32_t GetLengthOfMp3File(const char* path);
std::uint32_t GetBitRateOfMp3File(const char* path);

}  // namespace mp3wave
