// The eight exported functions (and, on Windows, beside them the UTF-16
// twins in wide_exports.cpp). Each one forwards to the library's own
// operation and lets no exception cross the boundary: one that escapes is
// answered with the function's failure value.
#include "mp3wave.h"

#include "acm/driver_select.h"
#include "acm/pipeline.h"
#include "acm/probe.h"
#include "exports/conversion_state.h"
#include "exports/guarded.h"
#include "mp3/estimates.h"
#include "wm/wm_convert.h"

extern "C" {

MP3WAVE_API uint16_t MP3WAVE_CALL ConvertMP3FileIntoWave(const char* source, const char* output) {
    return mp3wave::Guarded<uint16_t>(MP3WAVE_E_CONVERT, [&] {
        return mp3wave::ConvertMP3FileIntoWave(source, output, mp3wave::ProcessConversionControl());
    });
}

MP3WAVE_API uint16_t MP3WAVE_CALL ConvertMP3FileIntoWaveUsingWMA(const char* source, const char* output) {
    return mp3wave::Guarded<uint16_t>(MP3WAVE_E_READ, [&] {
        return mp3wave::ConvertMP3FileIntoWaveUsingWMA(source, output, mp3wave::ProcessConversionControl());
    });
}

MP3WAVE_API uint32_t MP3WAVE_CALL GetLengthOfMp3File(const char* path) {
    return mp3wave::Guarded<uint32_t>(0, [&] { return mp3wave::GetLengthOfMp3File(path); });
}

MP3WAVE_API uint32_t MP3WAVE_CALL GetBitRateOfMp3File(const char* path) {
    return mp3wave::Guarded<uint32_t>(0, [&] { return mp3wave::GetBitRateOfMp3File(path); });
}

MP3WAVE_API int32_t MP3WAVE_CALL IsConversionPossible(const char* path) {
    return mp3wave::Guarded<int32_t>(0, [&] { return mp3wave::IsConversionPossible(path); });
}

MP3WAVE_API int32_t MP3WAVE_CALL IsMP3CodecFound(void) {
    return mp3wave::Guarded<int32_t>(0, [] { return mp3wave::IsMP3CodecFound(); });
}

MP3WAVE_API uint16_t MP3WAVE_CALL GetStatus(void) {
    return mp3wave::ConversionProgress.load(std::memory_order_relaxed);
}

MP3WAVE_API void MP3WAVE_CALL StopConversion(void) { mp3wave::StopRequested.store(1, std::memory_order_relaxed); }

}  // extern "C"
