// The boundary's argument checks: a null or empty path is refused by every
// function that takes one (IsMP3CodecFound, GetStatus and StopConversion take
// none), the converters' source before their output.
#include <gtest/gtest.h>

#include <string>

#include "mp3wave.h"

namespace {

TEST(Exports, NullAndEmptyPathsAreRefused) {
    for (const char* path : {static_cast<const char*>(nullptr), ""}) {
        SCOPED_TRACE(path == nullptr ? "null" : "empty");
        EXPECT_EQ(ConvertMP3FileIntoWave(path, "out.wav"), MP3WAVE_E_SOURCE);
        EXPECT_EQ(ConvertMP3FileIntoWaveUsingWMA(path, "out.wav"), MP3WAVE_E_SOURCE);
        EXPECT_EQ(GetLengthOfMp3File(path), 0u);
        EXPECT_EQ(GetBitRateOfMp3File(path), 0u);
        EXPECT_EQ(IsConversionPossible(path), 0);
    }
}

TEST(Exports, SourcePathIsTestedBeforeOutputPath) {
    struct Case {
        const char* source;
        const char* output;
        uint16_t status;
    };
    // "a.mp3" does not exist: an output refused with it was refused unopened.
    const Case cases[] = {
        {nullptr, nullptr, MP3WAVE_E_SOURCE}, {"", "", MP3WAVE_E_SOURCE},      {"", nullptr, MP3WAVE_E_SOURCE},
        {"a.mp3", nullptr, MP3WAVE_E_OUTPUT}, {"a.mp3", "", MP3WAVE_E_OUTPUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source ? c.source : "null") + ", " + (c.output ? c.output : "null"));
        EXPECT_EQ(ConvertMP3FileIntoWave(c.source, c.output), c.status);
        EXPECT_EQ(ConvertMP3FileIntoWaveUsingWMA(c.source, c.output), c.status);
    }
}

}  // namespace
