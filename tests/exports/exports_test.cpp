// The boundary's own behaviour: progress and stop state, argument checks.
#include <gtest/gtest.h>

#include "exports/conversion_state.h"
#include "mp3wave.h"

namespace {

TEST(Exports, StatusReadsPublishedProgress) {
    mp3wave::PublishProgress(0);
    EXPECT_EQ(GetStatus(), 0);
    mp3wave::PublishProgress(145);
    EXPECT_EQ(GetStatus(), 145);
    mp3wave::PublishProgress(0);
}

TEST(Exports, StopSetsTheRequestAndAConverterClearsIt) {
    StopConversion();
    EXPECT_TRUE(mp3wave::IsStopRequested());
    ConvertMP3FileIntoWave("", "");
    EXPECT_FALSE(mp3wave::IsStopRequested());
    StopConversion();
    ConvertMP3FileIntoWaveUsingWMA("", "");
    EXPECT_FALSE(mp3wave::IsStopRequested());
}

TEST(Exports, SourcePathIsTestedBeforeOutputPath) {
    struct Case {
        const char* source;
        const char* output;
        uint16_t status;
    };
    const Case cases[] = {
        {nullptr, nullptr, MP3WAVE_E_SOURCE}, {"", "", MP3WAVE_E_SOURCE},     {"", "out.wav", MP3WAVE_E_SOURCE},
        {"a.mp3", nullptr, MP3WAVE_E_OUTPUT}, {"a.mp3", "", MP3WAVE_E_OUTPUT},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConvertMP3FileIntoWave(c.source, c.output), c.status);
        EXPECT_EQ(ConvertMP3FileIntoWaveUsingWMA(c.source, c.output), c.status);
    }
}

}  // namespace
