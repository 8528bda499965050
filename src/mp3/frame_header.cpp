// The MPEG audio header tables of ISO/IEC 11172-3 and 13818-3.
#include "mp3/frame_header.h"

namespace mp3wave {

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

int MpegVersionColumn(std::uint32_t versionId) {
    switch (versionId) {
        case 3: return 0;
        case 2: return 1;
        case 0: return 2;
        default: return -1;
    }
}

std::uint32_t MpegSamplesPerFrame(const std::uint8_t header[4]) {
    const std::uint32_t layer = (header[1] >> 1) & 0x3;  // 3, 2, 1: Layer I, II, III
    const bool mpeg1 = ((header[1] >> 3) & 0x3) == 3;
    return layer == 3 ? 384 : (layer == 1 && !mpeg1) ? 576 : 1152;
}

std::uint32_t MpegFrameLength(const std::uint8_t header[4]) {
    const int version = MpegVersionColumn((header[1] >> 3) & 0x3);
    const std::uint32_t layer = (header[1] >> 1) & 0x3;  // 3, 2, 1: Layer I, II, III
    if (version < 0 || layer == 0) return 0;
    const std::uint32_t column = (version == 0 ? 0 : 3) + (3 - layer);
    const std::uint32_t kbps = kMpegBitRates[header[2] >> 4][column];
    const std::uint32_t rate = kMpegSampleRates[(header[2] >> 2) & 0x3][version];
    const std::uint32_t padding = (header[2] >> 1) & 0x1;
    if (kbps == 0 || rate == 0) return 0;
    if (layer == 3) return (12000 * kbps / rate + padding) * 4;
    // Layer III of MPEG-2 and 2.5 has 576 samples a frame, the others 1152.
    const std::uint32_t factor = (layer == 1 && version != 0) ? 72000 : 144000;
    return factor * kbps / rate + padding;
}

}  // namespace mp3wave
