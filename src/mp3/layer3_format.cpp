// The Layer-3 source format of an MP3 file from one frame header.
#include "mp3/layer3_format.h"

#include "mp3/frame_header.h"

namespace mp3wave {
namespace {

// The same block size, frames and delay for every header, not derived from its
// bit rate or sample rate (docs/compatibility.md).
constexpr WORD kFormatBlockSize = 182;
constexpr WORD kFramesPerBlock = 1;
constexpr WORD kCodecDelay = 1460;

}  // namespace

bool BuildMp3WaveFormat(DWORD header, MPEGLAYER3WAVEFORMAT* format) {
    const DWORD versionId = (header >> 11) & 0x3;
    const DWORD layer = (header >> 9) & 0x3;
    const DWORD protection = (header >> 8) & 0x1;
    const DWORD bitRateIndex = (header >> 20) & 0xF;
    const DWORD sampleRateIndex = (header >> 18) & 0x3;
    const DWORD channelMode = (header >> 30) & 0x3;

    const int versionColumn = MpegVersionColumn(versionId);
    if (versionColumn < 0) return false;
    const DWORD version = static_cast<DWORD>(versionColumn);
    if (layer == 0) return false;
    // Layer field 3, 2, 1 is Layer I, II, III.
    const DWORD column = (version == 0 ? 0 : 3) + (3 - layer);
    if (bitRateIndex == 0) return false;
    const DWORD kbps = kMpegBitRates[bitRateIndex][column];
    if (kbps == 0) return false;

    // Layers I and II get tag 85 too, and the reserved sampling rate gives 0
    // rather than a refusal (docs/compatibility.md).
    *format = MPEGLAYER3WAVEFORMAT{};
    format->wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    format->wfx.nChannels = channelMode == 3 ? 1 : 2;
    format->wfx.nSamplesPerSec = kMpegSampleRates[sampleRateIndex][version];
    format->wfx.nAvgBytesPerSec = kbps * 1000 / 8;
    format->wfx.nBlockAlign = 1;
    format->wfx.wBitsPerSample = 0;
    format->wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
    format->wID = MPEGLAYER3_ID_MPEG;
    // The flag follows the protection bit (no CRC: padding off), not the padding
    // bit (docs/compatibility.md).
    format->fdwFlags = protection ? MPEGLAYER3_FLAG_PADDING_OFF : MPEGLAYER3_FLAG_PADDING_ON;
    format->nBlockSize = kFormatBlockSize;
    format->nFramesPerBlock = kFramesPerBlock;
    format->nCodecDelay = kCodecDelay;
    return true;
}

}  // namespace mp3wave
