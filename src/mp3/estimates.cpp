#include "mp3/estimates.h"

namespace mp3wave {

std::uint32_t GetLengthOfMp3File(const char*) { return 0; }
std::uint32_t GetBitRateOfMp3File(const char*) { return 0; }

}  // namespace mp3wave
