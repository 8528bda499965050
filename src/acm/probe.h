// Whether the codec-manager conversion would get past its first stage.
#pragma once

#include <cstdint>

#include "common/file_path.h"

namespace mp3wave {

std::int32_t IsConversionPossible(const FilePath& path);

}  // namespace mp3wave
