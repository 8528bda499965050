// The two conversion engines side by side, for tests that put both through
// the same situation.
#pragma once

#include <cstdint>

#include "acm/pipeline.h"
#include "mp3wave.h"
#include "wm/wm_convert.h"

namespace hardening {

struct Engine {
    const char* name;
    std::uint16_t (*convert)(const char* source, const char* output);  // the exported one
    StatusCode (*convertWith)(const mp3wave::FilePath& source, const mp3wave::FilePath& output,
                              mp3wave::ConversionControl& control);
    bool writesFact;               // the codec-manager layout has a "fact" chunk
    std::uint16_t unopenedSource;  // the status for a source that cannot be opened
};

inline const Engine kEngines[] = {
    {"codec manager", &::ConvertMP3FileIntoWave, &mp3wave::ConvertMP3FileIntoWave, true, MP3WAVE_E_SOURCE},
    {"media runtime", &::ConvertMP3FileIntoWaveUsingWMA, &mp3wave::ConvertMP3FileIntoWaveUsingWMA, false,
     MP3WAVE_E_MEDIA_OPEN},
};

}  // namespace hardening
