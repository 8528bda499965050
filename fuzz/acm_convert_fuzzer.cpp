// Bytes as an MP3 file through the codec-manager conversion.
#include <cstddef>
#include <cstdint>

#include "convert_check.h"
#include "fuzz_support.h"
#include "mp3wave.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string source = fuzzing::ScratchFile("input.mp3");
    static const std::string output = fuzzing::ScratchFile("output.wav");
    fuzzing::WriteFile(source, data, size);
    const std::int64_t live = winapi::LiveCountAll();
    const std::uint16_t status = fuzzing::ConvertOnOneAndOnSeveralThreads(&ConvertMP3FileIntoWave, source, output);
    // What arbitrary bytes may come to: success, an unusable or frameless
    // source, a format no driver takes, or a decoder that gave up.
    fuzzing::CheckConversion(status,
                             {MP3WAVE_OK, MP3WAVE_E_SOURCE, MP3WAVE_E_NO_FRAME, MP3WAVE_E_NO_PCM_FORMAT,
                              MP3WAVE_E_NO_STREAM, MP3WAVE_E_READ, MP3WAVE_E_CONVERT},
                             output, true, live);
    return 0;
}
