// The conformance folder for tests: the streams its manifest.tsv lists, and the
// sample-by-sample comparison of a 16-bit decode with a stream's reference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// One line of manifest.tsv. Numbers the manifest gives as "-" (a file without
// any frame) read as 0.
struct ConformanceStream {
    std::string path;  // relative to the folder
    int layer = 0;
    std::uint32_t rate = 0;           // the first rate where the rate changes
    int channels = 0;                 // of the reference as compared
    std::size_t expectedSamples = 0;  // per channel
    std::string reference;            // the 16-bit reference, relative; "-" when none
    std::size_t skipFrames = 0;       // stream frames the reference leaves out at the start
    std::size_t samplesPerFrame = 0;
    std::uint32_t firstFrameOffset = 0;
    std::uint32_t firstFrameKbps = 0;  // 0 for free format
    std::uint64_t bytes = 0;
    std::string mpg123;  // libmpg123's verdict: "pass-full" where it has full accuracy
};

// The streams of DIR/manifest.tsv in its order. A line whose field count is
// not the header's is not a stream.
std::vector<ConformanceStream> ReadConformanceManifest(const std::string& dir);

// Full accuracy in 16-bit steps, per channel: RMS below 1/sqrt(12), no sample
// off by more than 2.
constexpr double kFullAccuracyRms = 0.2887;
constexpr int kFullAccuracyMax = 2;

struct ChannelDifference {
    double rms = 0;  // in 16-bit steps
    int max = 0;
};
struct ReferenceComparison {
    std::string error;  // why nothing was compared: a side is too short
    std::vector<ChannelDifference> channels;
};

// `decoded` (interleaved, the stream's channel count) against the stream's
// 16-bit reference in DIR. The decode's first skip_frames frames are left out,
// since a decoder that outputs them gives silence there and the reference
// starts after them; then expected_samples per channel are compared, which is
// where padded and one-frame-short references end.
ReferenceComparison CompareWithReference(const std::vector<std::int16_t>& decoded, const ConformanceStream& stream,
                                         const std::string& dir);

}  // namespace testing_support
