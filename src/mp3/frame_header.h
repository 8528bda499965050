// Facts of an MPEG audio frame header that hold for every reader of it: the
// bit-rate and sample-rate tables and the length of a frame.
#pragma once

#include <cstdint>

namespace mp3wave {

// kbit/s; row = bit-rate index, column = MPEG-1 Layer I, II, III, then
// MPEG-2/2.5 Layer I, II, III. Rows 0 (free format) and 15 (forbidden) hold 0.
extern const std::uint32_t kMpegBitRates[16][6];

// Samples per second; row = sampling-rate index, column = MPEG-1, MPEG-2,
// MPEG-2.5. The reserved index 3 gives 0.
extern const std::uint32_t kMpegSampleRates[4][3];

// The version column (0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5) of a version ID, or -1
// for the reserved ID 1.
int MpegVersionColumn(std::uint32_t versionId);

// Bytes of the frame that the four header bytes (in file order) begin, its
// padding included; 0 for a reserved version, layer or sampling rate and for
// the free and forbidden bit rates.
std::uint32_t MpegFrameLength(const std::uint8_t header[4]);

// Samples a channel of the frame that the header bytes begin holds: 384 for
// Layer I, 576 for Layer III of MPEG-2 and 2.5, 1152 otherwise.
std::uint32_t MpegSamplesPerFrame(const std::uint8_t header[4]);

// True when two headers (in file order) agree on version, layer and sampling
// rate: frames of one stream.
inline bool SameMpegStream(const std::uint8_t a[4], const std::uint8_t b[4]) {
    return (a[1] & 0x1E) == (b[1] & 0x1E) && (a[2] & 0x0C) == (b[2] & 0x0C);
}

}  // namespace mp3wave
