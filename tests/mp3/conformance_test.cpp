// The frame search and the estimates over the MPEG conformance streams: the
// first frame's rate, channels and bit rate as the manifest lists them.
#include <gtest/gtest.h>

#include <string>

#include "mp3/estimates.h"
#include "mp3/frame_locator.h"
#include "mp3_test_files.h"
#include "support/conformance.h"

namespace {

class Conformance : public mp3_test::NoLeaks {};

TEST_F(Conformance, FirstFrameOfEveryStream) {
    const std::string dir = testing_support::ConformanceDir();
    if (dir.empty()) {
        ASSERT_FALSE(testing_support::ConformanceRequired()) << "conformance streams missing";
        GTEST_SKIP() << "no conformance streams here";
    }
    const auto streams = testing_support::ReadConformanceManifest(dir);
    ASSERT_FALSE(streams.empty());
    for (const testing_support::ConformanceStream& s : streams) {
        const std::string path = dir + "/" + s.path;
        SCOPED_TRACE(path);
        auto file = mp3_test::OpenForReading(path);
        ASSERT_TRUE(file);
        const auto found = mp3wave::FindFirstFrameHeader(file.get(), path.c_str());
        file.reset();
        const std::uint32_t kbps = mp3wave::GetBitRateOfMp3File(path.c_str());
        const std::uint32_t ms = mp3wave::GetLengthOfMp3File(path.c_str());
        if (s.rate == 0) {
            EXPECT_EQ(found.outcome, mp3wave::FrameSearchOutcome::NoFrame);
            EXPECT_EQ(kbps, 0u);
            EXPECT_EQ(ms, 0u);
            continue;
        }
        // A free-format first frame is refused; what follows is some false sync.
        if (s.firstFrameKbps == 0) continue;

        const std::uint32_t rate = s.rate;
        ASSERT_EQ(found.outcome, mp3wave::FrameSearchOutcome::Found);
        EXPECT_EQ(found.format.wfx.nSamplesPerSec, rate);
        EXPECT_EQ(found.format.wfx.nAvgBytesPerSec, s.firstFrameKbps * 1000 / 8);
        // The manifest gives the stream's channels; l3-he_mode begins with mono frames.
        if (s.path.find("l3-he_mode") == std::string::npos) {
            EXPECT_EQ(found.format.wfx.nChannels, s.channels);
        }

        EXPECT_EQ(kbps, s.firstFrameKbps);
        const auto bytes = testing_support::ReadBytes(path);
        ASSERT_EQ(bytes.size(), s.bytes);
        const std::uint32_t padding = (bytes[s.firstFrameOffset + 2] >> 1) & 1;
        const std::uint64_t length = s.layer == 1 ? (12000ull * kbps / rate + padding) * 4
                                                  : 144000ull * kbps / rate + padding;
        const std::uint64_t frames = (s.bytes - s.firstFrameOffset) / (length + 4);
        EXPECT_EQ(ms, frames * length * 8 / kbps);
    }
}

}  // namespace
