// The MPEG conformance streams through ConvertMP3FileIntoWave: every stream
// that libmpg123 decodes to full accuracy must come out at full accuracy
// against its reference (RMS < 1/sqrt(12) LSB, no sample off by more than 2).
#include <gtest/gtest.h>

#include <cstring>

#include "acm/pipeline.h"
#include "platform.h"
#include "support/conformance.h"
#include "support/live_objects_test.h"
#include "support/test_control.h"
#include "support/test_support.h"

namespace {

class ConformanceConvert : public testing_support::LiveObjectsTest {};

TEST_F(ConformanceConvert, FullAccuracyWhereLibmpg123HasIt) {
    const std::string dir = testing_support::ConformanceDir();
    if (dir.empty()) {
        ASSERT_FALSE(testing_support::ConformanceRequired()) << "conformance streams missing";
        GTEST_SKIP() << "no conformance streams here";
    }
    testing_support::TempDir temp;
    const std::string output = temp.File("out.wav");
    int checked = 0;
    for (const testing_support::ConformanceStream& row : testing_support::ReadConformanceManifest(dir)) {
        if (row.mpg123 != "pass-full") continue;
        const std::string source = dir + "/" + row.path;
        SCOPED_TRACE(row.path);
        // Free-format streams are among them: the frame search takes the first
        // header that parses, and libmpg123 decodes the frames that follow it.
        const StatusCode status = mp3wave::ConvertMP3FileIntoWave(source.c_str(), output.c_str(),
                                                                  testing_support::DefaultControl());
        ASSERT_EQ(status, MP3WAVE_OK);
        const auto wave = testing_support::ParseWave(testing_support::ReadBytes(output));
        ASSERT_TRUE(wave.valid) << wave.error;
        WAVEFORMATEX format;
        std::memcpy(&format, wave.Find("fmt ")->body.data(), sizeof format);
        EXPECT_EQ(format.nChannels, row.channels);
        EXPECT_EQ(format.nSamplesPerSec, row.rate);

        // Frames the reference leaves out come out of libmpg123 as silence; the
        // comparison starts after them.
        const auto difference = testing_support::CompareWithReference(
            testing_support::AsSamples(wave.Find("data")->body), row, dir);
        ASSERT_TRUE(difference.error.empty()) << difference.error;
        for (std::size_t ch = 0; ch < difference.channels.size(); ++ch) {
            EXPECT_LT(difference.channels[ch].rms, testing_support::kFullAccuracyRms) << "channel " << ch;
            EXPECT_LE(difference.channels[ch].max, testing_support::kFullAccuracyMax) << "channel " << ch;
        }
        ++checked;
    }
    EXPECT_GT(checked, 0) << "no stream of the manifest was checked";
}

}  // namespace
