// Answers as if no codec driver were installed, until the engine lands.
#include "acm/driver_select.h"
#include "acm/pipeline.h"
#include "acm/probe.h"
#include "exports/conversion_state.h"

namespace mp3wave {

std::int32_t IsMP3CodecFound() { return 0; }
std::int32_t IsConversionPossible(const char*) { return 0; }
StatusCode ConvertMP3FileIntoWave(const char* source, const char* output) {
    ClearStopRequest();
    if (source == nullptr || *source == '\0') return MP3WAVE_E_SOURCE;
    if (output == nullptr || *output == '\0') return MP3WAVE_E_OUTPUT;
    return MP3WAVE_E_NO_PCM_FORMAT;
}

}  // namespace mp3wave
