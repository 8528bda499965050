// The one reading of MPEG audio frame headers (ISO/IEC 11172-3 and 13818-3):
// the bit-rate and sample-rate tables, samples per frame, frame length and
// the size of Layer III side information. Over bytes only, with no platform
// calls and no libmpg123, so that the library, the command and the decoder
// all build on it.
//
// Conventions: a version is an MpegVersion, whose values are the header's own
// 2-bit field; the tables' columns follow from it. Header bytes are always
// given in file order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mp3wave::mpeg {

// The version field of a header; 1 is reserved and never read into one.
enum class MpegVersion : std::uint8_t { Mpeg25 = 0, Mpeg2 = 2, Mpeg1 = 3 };

// MPEG-2 and 2.5, the lower sampling frequencies: Layer III frames of one
// granule, the smaller bit-rate table.
inline constexpr bool IsLowSamplingFrequency(MpegVersion version) { return version != MpegVersion::Mpeg1; }

// The column of kMpegSampleRates: 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5.
inline constexpr std::size_t SampleRateColumn(MpegVersion version) {
    return version == MpegVersion::Mpeg1 ? 0 : version == MpegVersion::Mpeg2 ? 1 : 2;
}

// kbit/s; row = bit-rate index, column = MPEG-1 Layer I, II, III, then
// MPEG-2/2.5 Layer I, II, III. Rows 0 (free format) and 15 (forbidden) hold 0.
extern const std::uint32_t kMpegBitRates[16][6];

// Samples per second; row = sampling-rate index, column = SampleRateColumn.
// The reserved index 3 gives 0.
extern const std::uint32_t kMpegSampleRates[4][3];

// Every sampling rate of MPEG-1, 2 and 2.5, ascending.
inline constexpr long kMpegRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

// True when the first two bytes carry the 11-bit frame sync.
inline bool IsFrameSync(const std::uint8_t bytes[2]) { return bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0; }

// The fields of one frame header.
struct FrameHeader {
    MpegVersion version = MpegVersion::Mpeg1;
    std::uint32_t layer = 0;       // 1, 2 or 3
    std::uint32_t kbps = 0;        // 0 for free format (bit-rate index 0)
    std::uint32_t sampleRate = 0;  // Hz; 0 for the reserved sampling-rate index
    std::uint32_t padding = 0;     // 0 or 1
    bool crc = false;              // a check word follows the header (protection bit clear)
    std::uint32_t channels = 0;    // 1 for mono, 2 for the other modes
    std::uint32_t emphasis = 0;    // the 2-bit field; 2 is reserved
};

// Reads the four header bytes; the sync is not tested. False for the reserved
// version and layer and the forbidden bit-rate index 15, *header then holding
// nothing usable. Free format reads as kbps 0, the reserved sampling rate as 0.
bool ReadFrameHeader(const std::uint8_t bytes[4], FrameHeader* header);

// Samples a channel of a frame holds: 384 for Layer I, 576 for Layer III of
// MPEG-2 and 2.5, 1152 otherwise.
inline constexpr std::uint32_t SamplesPerFrame(MpegVersion version, std::uint32_t layer) {
    return layer == 1 ? 384 : (layer == 3 && IsLowSamplingFrequency(version)) ? 576 : 1152;
}
inline std::uint32_t SamplesPerFrame(const FrameHeader& header) {
    return SamplesPerFrame(header.version, header.layer);
}

// Bytes of the frame, its padding included; 0 for free format and for the
// reserved sampling rate, whose length no header states.
std::uint32_t FrameLength(const FrameHeader& header);
// The same from the header bytes; 0 also for anything ReadFrameHeader refuses.
std::uint32_t FrameLength(const std::uint8_t bytes[4]);

// Bytes of Layer III side information after the header (and its check word).
inline constexpr std::size_t SideInformationBytes(bool lsf, int channels) {
    return lsf ? (channels == 1 ? 9 : 17) : (channels == 1 ? 17 : 32);
}
inline std::size_t SideInformationBytes(const FrameHeader& header) {
    return SideInformationBytes(IsLowSamplingFrequency(header.version), static_cast<int>(header.channels));
}

// True when two headers agree on version, layer and sampling rate: frames of
// one stream.
inline bool SameMpegStream(const std::uint8_t a[4], const std::uint8_t b[4]) {
    return (a[1] & 0x1E) == (b[1] & 0x1E) && (a[2] & 0x0C) == (b[2] & 0x0C);
}

}  // namespace mp3wave::mpeg
