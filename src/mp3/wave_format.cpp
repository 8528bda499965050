// The Layer-3 source format of an MP3 file from one frame header.
#include "mp3/wave_format.h"

namespace mp3wave {
namespace {

// Samples per second; row = sampling-rate index, column = version column
// (MPEG-1, MPEG-2, MPEG-2.5). The reserved index 3 gives 0.
constexpr DWORD kSampleRates[4][3] = {
    {44100, 22050, 11025},
    {48000, 24000, 12000},
    {32000, 16000, 8000},
    {0, 0, 0},
};

// kbit/s; row = bit-rate index, column = MPEG-1 Layer I, II, III, then
// MPEG-2/2.5 Layer I, II, III. Rows 0 (free format) and 15 (forbidden) hold 0.
constexpr DWORD kBitRates[16][6] = {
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

constexpr WORD kBlockSize = 182;
constexpr WORD kFramesPerBlock = 1;
constexpr WORD kCodecDelay = 1460;

}  // namespace

StatusCode BuildMp3WaveFormat(DWORD header, MPEGLAYER3WAVEFORMAT* format) {
    const DWORD versionId = (header >> 11) & 0x3;
    const DWORD layer = (header >> 9) & 0x3;
    const DWORD protection = (header >> 8) & 0x1;
    const DWORD bitRateIndex = (header >> 20) & 0xF;
    const DWORD sampleRateIndex = (header >> 18) & 0x3;
    const DWORD channelMode = (header >> 30) & 0x3;

    DWORD version;
    switch (versionId) {
        case 3: version = 0; break;
        case 2: version = 1; break;
        case 0: version = 2; break;
        default: return MP3WAVE_E_NO_FRAME;
    }
    if (layer == 0) return MP3WAVE_E_NO_FRAME;
    // Layer field 3, 2, 1 is Layer I, II, III.
    const DWORD column = (version == 0 ? 0 : 3) + (3 - layer);
    if (bitRateIndex == 0) return MP3WAVE_E_NO_FRAME;
    const DWORD kbps = kBitRates[bitRateIndex][column];
    if (kbps == 0) return MP3WAVE_E_NO_FRAME;

    *format = MPEGLAYER3WAVEFORMAT{};
    format->wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    format->wfx.nChannels = channelMode == 3 ? 1 : 2;
    format->wfx.nSamplesPerSec = kSampleRates[sampleRateIndex][version];
    format->wfx.nAvgBytesPerSec = kbps * 1000 / 8;
    format->wfx.nBlockAlign = 1;
    format->wfx.wBitsPerSample = 0;
    format->wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
    format->wID = MPEGLAYER3_ID_MPEG;
    // The flag follows the protection bit (no CRC: padding off), not the padding bit.
    format->fdwFlags = protection ? MPEGLAYER3_FLAG_PADDING_OFF : MPEGLAYER3_FLAG_PADDING_ON;
    format->nBlockSize = kBlockSize;
    format->nFramesPerBlock = kFramesPerBlock;
    format->nCodecDelay = kCodecDelay;
    return MP3WAVE_OK;
}

}  // namespace mp3wave
