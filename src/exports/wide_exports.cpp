// The UTF-16 twins of the five functions that take a path, on Windows only:
// each does what its byte twin does, with the paths named in UTF-16.
#include "acm/pipeline.h"
#include "acm/probe.h"
#include "exports/conversion_state.h"
#include "exports/guarded.h"
#include "mp3/estimates.h"
#include "mp3wave.h"
#include "wm/wm_convert.h"

using mp3wave::FilePath;
using mp3wave::Guarded;

extern "C" {

MP3WAVE_API uint16_t MP3WAVE_CALL ConvertMP3FileIntoWaveW(const wchar_t* source, const wchar_t* output) {
    return Guarded<uint16_t>(MP3WAVE_E_CONVERT, [&] {
        return mp3wave::ConvertMP3FileIntoWave(FilePath(source), FilePath(output), mp3wave::ProcessConversionControl());
    });
}

MP3WAVE_API uint16_t MP3WAVE_CALL ConvertMP3FileIntoWaveUsingWMAW(const wchar_t* source, const wchar_t* output) {
    return Guarded<uint16_t>(MP3WAVE_E_READ, [&] {
        return mp3wave::ConvertMP3FileIntoWaveUsingWMA(FilePath(source), FilePath(output),
                                                       mp3wave::ProcessConversionControl());
    });
}

MP3WAVE_API uint32_t MP3WAVE_CALL GetLengthOfMp3FileW(const wchar_t* path) {
    return Guarded<uint32_t>(0, [&] { return mp3wave::GetLengthOfMp3File(FilePath(path)); });
}

MP3WAVE_API uint32_t MP3WAVE_CALL GetBitRateOfMp3FileW(const wchar_t* path) {
    return Guarded<uint32_t>(0, [&] { return mp3wave::GetBitRateOfMp3File(FilePath(path)); });
}

MP3WAVE_API int32_t MP3WAVE_CALL IsConversionPossibleW(const wchar_t* path) {
    return Guarded<int32_t>(0, [&] { return mp3wave::IsConversionPossible(FilePath(path)); });
}

}  // extern "C"
