// The media-runtime conversion.
#pragma once

#include "common/status.h"

namespace mp3wave {

StatusCode ConvertMP3FileIntoWaveUsingWMA(const char* source, const char* output);

}  // namespace mp3wave
