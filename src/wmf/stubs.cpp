// Answers as if no media runtime were installed, until the engine lands.
#include "exports/conversion_state.h"
#include "wmf/wm_convert.h"

namespace mp3wave {

StatusCode ConvertMP3FileIntoWaveUsingWMA(const char* source, const char* output) {
    ClearStopRequest();
    if (source == nullptr || *source == '\0') return MP3WAVE_E_SOURCE;
    if (output == nullptr || *output == '\0') return MP3WAVE_E_OUTPUT;
    return MP3WAVE_E_MEDIA_OPEN;
}

}  // namespace mp3wave
