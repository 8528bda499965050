// The MPEG audio header tables and the frame length.
#include "mpeg/frame_header.h"

namespace mp3wave::mpeg {

// Decodes the four bytes of an MPEG audio frame header with shifts, masks and two lookup tables,
// then works out the frame's length in bytes from the decoded fields. Zero entries in the tables
// carry through as kbps or sampleRate 0, and FrameLength turns either into length 0 before it
// divides. The overload over raw bytes chains the two steps.
const std::uint32_t kMpegBitRates[16][6] = {
    {0, 0, 0, 0, 0, 0},
    {32, 32, 32, 32, 8, 8},
    {64, 48, 40, 48, 16, 16},
    {96, 56, 48, 56, 24, 24},
    {128, 64, 56, 64, 32, 32},
    {160, 80, 64, 80, 40, 40},
    {192, 96, 80, 96, 48, 48},
    {224, 112, 96, 112, 56, 56},
    {256, 128, 112, 128, 64, 64},
    {288, 160, 128, 144, 80, 80},
    {320, 192, 160, 160, 96, 96},
    {352, 224, 192, 176, 112, 112},
    {384, 256, 224, 192, 128, 128},
    {416, 320, 256, 224, 144, 144},
    {448, 384, 320, 256, 160, 160},
    {0, 0, 0, 0, 0, 0},
};

const std::uint32_t kMpegSampleRates[4][3] = {
    {44100, 22050, 11025},
    {48000, 24000, 12000},
    {32000, 16000, 8000},
    {0, 0, 0},
};

bool ReadFrameHeader(const std::uint8_t bytes[4], FrameHeader* header) {
    const std::uint32_t versionBits = (bytes[1] >> 3) & 0x3;
    const std::uint32_t layerBits = (bytes[1] >> 1) & 0x3;  // 3, 2, 1: Layer I, II, III
    const std::uint32_t bitRateIndex = bytes[2] >> 4;
    // Must come before the lookup: layerBits 0 would give layer 4, and so column 6 of a six-column
    // row for the lower sampling frequencies.
    if (versionBits == 1 || layerBits == 0 || bitRateIndex == 15) return false;
    const auto version = static_cast<MpegVersion>(versionBits);
    const std::uint32_t layer = 4 - layerBits;
    header->version = version;
    header->layer = layer;
    // Index 9 in Layer III gives 128 for MPEG-1 (column 2) and 80 for MPEG-2 (column 5).
    header->kbps = kMpegBitRates[bitRateIndex][(IsLowSamplingFrequency(version) ? 3 : 0) + layer - 1];
    header->sampleRate = kMpegSampleRates[(bytes[2] >> 2) & 0x3][SampleRateColumn(version)];
    header->padding = (bytes[2] >> 1) & 0x1;
    header->crc = (bytes[1] & 0x1) == 0;
    header->channels = (bytes[3] >> 6) == 3 ? 1 : 2;
    header->emphasis = bytes[3] & 0x3;
    return true;
}

std::uint32_t FrameLength(const FrameHeader& header) {
    if (header.kbps == 0 || header.sampleRate == 0) return 0;
    // Layer I counts in slots of four bytes, 12 slots of 32 bits a kbit/s.
    if (header.layer == 1) return (12000 * header.kbps / header.sampleRate + header.padding) * 4;
    // Samples per frame / 8 * 1000.
    const std::uint32_t factor = SamplesPerFrame(header) * 125;
    // MPEG-1 Layer III at 128 kbit/s and 44100 Hz: 144000 * 128 / 44100 truncates to 417, or 418
    // with padding.
    return factor * header.kbps / header.sampleRate + header.padding;
}

std::uint32_t FrameLength(const std::uint8_t bytes[4]) {
    FrameHeader header;
    return ReadFrameHeader(bytes, &header) ? FrameLength(header) : 0;
}

}  // namespace mp3wave::mpeg
