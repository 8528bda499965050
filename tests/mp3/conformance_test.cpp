// The frame search and the estimates over the MPEG conformance streams: the
// first frame's rate, channels and bit rate as the manifest lists them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "mp3/estimates.h"
#include "mp3/frame_locator.h"
#include "mp3_test_files.h"

namespace {

struct Stream {
    std::string path;
    std::string rate;  // "-" without a frame; the first rate for a rate change
    std::string channels;
    int layer = 0;
    std::uint32_t firstFrameOffset = 0;
    std::uint32_t firstFrameKbps = 0;
    std::uint32_t bytes = 0;
};

std::vector<Stream> ReadManifest(const std::string& dir) {
    std::ifstream in(dir + "/manifest.tsv");
    std::vector<std::string> names;
    std::string line;
    std::getline(in, line);
    std::istringstream head(line);
    for (std::string name; std::getline(head, name, '\t');) names.push_back(name);
    std::vector<Stream> streams;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Stream s;
        std::size_t i = 0;
        for (std::string v; std::getline(fields, v, '\t'); ++i) {
            const std::string& n = i < names.size() ? names[i] : std::string();
            if (n == "path") s.path = dir + "/" + v;
            if (n == "rate") s.rate = v.substr(0, v.find(','));
            if (n == "channels") s.channels = v;
            if (n == "layer" && v != "-") s.layer = std::stoi(v);
            if (n == "first_frame_offset" && v != "-") s.firstFrameOffset = std::stoul(v);
            if (n == "first_frame_kbps" && v != "-") s.firstFrameKbps = std::stoul(v);
            if (n == "bytes") s.bytes = std::stoul(v);
        }
        streams.push_back(s);
    }
    return streams;
}

class Conformance : public mp3_test::NoLeaks {};

TEST_F(Conformance, FirstFrameOfEveryStream) {
    const std::string dir = testing_support::ConformanceDir();
    if (dir.empty()) {
        ASSERT_FALSE(testing_support::ConformanceRequired()) << "conformance streams missing";
        GTEST_SKIP() << "no conformance streams here";
    }
    const auto streams = ReadManifest(dir);
    ASSERT_FALSE(streams.empty());
    for (const Stream& s : streams) {
        SCOPED_TRACE(s.path);
        auto file = mp3_test::OpenForReading(s.path);
        ASSERT_TRUE(file);
        const auto found = mp3wave::FindFirstFrameHeader(file.get(), s.path.c_str());
        file.reset();
        const std::uint32_t kbps = mp3wave::GetBitRateOfMp3File(s.path.c_str());
        const std::uint32_t ms = mp3wave::GetLengthOfMp3File(s.path.c_str());
        if (s.rate == "-") {
            EXPECT_EQ(found.outcome, mp3wave::FrameSearchOutcome::NoFrame);
            EXPECT_EQ(kbps, 0u);
            EXPECT_EQ(ms, 0u);
            continue;
        }
        // A free-format first frame is refused; what follows is some false sync.
        if (s.firstFrameKbps == 0) continue;

        const std::uint32_t rate = std::stoul(s.rate);
        ASSERT_EQ(found.outcome, mp3wave::FrameSearchOutcome::Found);
        EXPECT_EQ(found.format.wfx.nSamplesPerSec, rate);
        EXPECT_EQ(found.format.wfx.nAvgBytesPerSec, s.firstFrameKbps * 1000 / 8);
        // The manifest gives the stream's channels; l3-he_mode begins with mono frames.
        if (s.path.find("l3-he_mode") == std::string::npos)
            EXPECT_EQ(std::to_string(found.format.wfx.nChannels), s.channels);

        EXPECT_EQ(kbps, s.firstFrameKbps);
        const auto bytes = testing_support::ReadBytes(s.path);
        ASSERT_EQ(bytes.size(), s.bytes);
        const std::uint32_t padding = (bytes[s.firstFrameOffset + 2] >> 1) & 1;
        const std::uint64_t length = s.layer == 1 ? (12000ull * kbps / rate + padding) * 4
                                                  : 144000ull * kbps / rate + padding;
        const std::uint64_t frames = (s.bytes - s.firstFrameOffset) / (length + 4);
        EXPECT_EQ(ms, frames * length * 8 / kbps);
    }
}

}  // namespace
