// Bytes as an MP3 file through the media-runtime conversion.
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
    const std::uint16_t status = fuzzing::ConvertOnOneAndOnSeveralThreads(&ConvertMP3FileIntoWaveUsingWMA, source,
                                                                          output);
    // Success, a source the runtime cannot open or gives no audio format for,
    // or a fetch that failed.
    fuzzing::CheckConversion(status, {MP3WAVE_OK, MP3WAVE_E_MEDIA_OPEN, MP3WAVE_E_MEDIA_FORMAT, MP3WAVE_E_READ}, output,
                             false, live);
    return 0;
}
