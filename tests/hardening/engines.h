// The two conversion engines side by side, for tests that put both through
// the same situation.
#pragma once

#include <cstdint>

#include "mp3wave.h"

namespace hardening {

struct Engine {
    const char* name;
    std::uint16_t (*convert)(const char* source, const char* output);
    bool writesFact;               // the codec-manager layout has a "fact" chunk
    std::uint16_t unopenedSource;  // the status for a source that cannot be opened
};

inline const Engine kEngines[] = {
    {"codec manager", &::ConvertMP3FileIntoWave, true, MP3WAVE_E_SOURCE},
    {"media runtime", &::ConvertMP3FileIntoWaveUsingWMA, false, MP3WAVE_E_MEDIA_OPEN},
};

}  // namespace hardening
