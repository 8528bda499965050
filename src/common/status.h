// The converters' status numbers, as the public header defines them.
#pragma once

#include "mp3wave.h"

namespace mp3wave {

using ::StatusCode;

}  // namespace mp3wave
