// The media-runtime conversion.
#pragma once

#include "common/conversion_control.h"
#include "common/file_path.h"
#include "common/status.h"

namespace mp3wave {

// Stops when `control` says so and publishes its progress there.
StatusCode ConvertMP3FileIntoWaveUsingWMA(const FilePath& source, const FilePath& output, ConversionControl& control);

}  // namespace mp3wave
