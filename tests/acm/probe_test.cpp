// The feasibility probe: a query with the same formats as the conversion, and
// 0 for every failure.
#include "acm/probe.h"
#include "acm/driver_select.h"

#include <gtest/gtest.h>

#include "mp3wave.h"
#include "support/test_support.h"
#include "test_drivers.h"

namespace {

using acm_test::DriverSettings;
using acm_test::Log;
using mp3wave::IsConversionPossible;
using testing_support::Bytes;
using testing_support::DataPath;

// Runs the conversion probe against scripted drivers and checks both its 0 or 1 answer and the
// trace the drivers leave in the shared log. Each test installs its drivers first, then calls the
// probe, then reads the log and the recorded suggestion sources, which accumulate over the whole
// test.
class Probe : public acm_test::WithTestDrivers {
protected:
    testing_support::TempDir dir_;
};

TEST_F(Probe, AnswersZeroForEveryFailure) {
    Install({ScriptedCodec()});
    const std::string empty = dir_.File("empty.mp3");
    testing_support::WriteBytes(empty, {});
    const std::string text = dir_.File("text.mp3");
    testing_support::WriteText(text, "no audio here\n");
    EXPECT_EQ(IsConversionPossible(dir_.File("missing.mp3").c_str()), 0);
    EXPECT_EQ(IsConversionPossible(empty.c_str()), 0);
    EXPECT_EQ(IsConversionPossible(text.c_str()), 0);
    // A driver logs as soon as it is opened, so an empty log shows that all three files were
    // turned down before any driver was opened.
    EXPECT_TRUE(log().empty());

    DriverSettings noSuggestion = ScriptedCodec();
    noSuggestion.suggestResult = ACMERR_NOTPOSSIBLE;
    DriverSettings noStream = ScriptedCodec();
    noStream.streamResult = ACMERR_NOTPOSSIBLE;
    DriverSettings excluded = ScriptedCodec();
    excluded.longName = mp3wave::ExcludedDriverName;
    // Each driver is installed alone, so no working codec can answer in its place; the excluded
    // one differs from the working codec only in its long name.
    for (const auto& d : {noSuggestion, noStream, excluded}) {
        Install({d});
        EXPECT_EQ(IsConversionPossible(DataPath("cbr128_tagged.mp3").c_str()), 0);
    }
}

TEST_F(Probe, QueriesWithoutOpeningAStream) {
    Install({ScriptedCodec()});
    EXPECT_EQ(IsConversionPossible(DataPath("cbr128_tagged.mp3").c_str()), 1);
    // "query A" instead of "stream A" means the open carried ACM_STREAMOPENF_QUERY, so no stream
    // object was made.
    EXPECT_EQ(log(), (Log{"open A", "suggest A", "close A", "open A", "query A", "close A"}));
    ASSERT_EQ(suggestSources().size(), 1u);
    EXPECT_EQ(suggestSources()[0].wFormatTag, WAVE_FORMAT_MPEGLAYER3);
    EXPECT_EQ(suggestSources()[0].nSamplesPerSec, 44100u);
    EXPECT_EQ(suggestSources()[0].nChannels, 2);
}

TEST_F(Probe, ReservedRateIsAskedAs44100) {
    Install({ScriptedCodec()});
    // In the third byte, 0x9C = 1001 1100, bits 3-2 are 11, the reserved sampling rate index.
    const Bytes bytes = {0xFF, 0xFB, 0x9C, 0x64, 0, 0, 0, 0};
    const std::string path = dir_.File("reserved.mp3");
    testing_support::WriteBytes(path, bytes);
    EXPECT_EQ(IsConversionPossible(path.c_str()), 1);
    ASSERT_EQ(suggestSources().size(), 1u);
    EXPECT_EQ(suggestSources()[0].nSamplesPerSec, 44100u);
}

}  // namespace
