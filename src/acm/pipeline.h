// The codec-manager conversion.
#pragma once

#include "common/status.h"

namespace mp3wave {

StatusCode ConvertMP3FileIntoWave(const char* source, const char* output);

}  // namespace mp3wave
