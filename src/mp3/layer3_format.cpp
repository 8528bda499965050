// The Layer-3 source format of an MP3 file from one frame header.
#include "mp3/layer3_format.h"

#include "mpeg/frame_header.h"

namespace mp3wave {
namespace {

// The same block size, frames and delay for every header, not derived from its
// bit rate or sample rate (docs/compatibility.md).
constexpr WORD kFormatBlockSize = 182;
constexpr WORD kFramesPerBlock = 1;
constexpr WORD kCodecDelay = 1460;

}  // namespace

bool BuildMp3WaveFormat(const BYTE header[4], MPEGLAYER3WAVEFORMAT* format) {
    mpeg::FrameHeader fields;
    if (!mpeg::ReadFrameHeader(header, &fields) || fields.kbps == 0) return false;

    // Layers I and II get tag 85 too, and the reserved sampling rate gives 0
    // rather than a refusal (docs/compatibility.md).
    *format = MPEGLAYER3WAVEFORMAT{};
    format->wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    format->wfx.nChannels = static_cast<WORD>(fields.channels);
    format->wfx.nSamplesPerSec = fields.sampleRate;
    format->wfx.nAvgBytesPerSec = fields.kbps * 1000 / 8;
    format->wfx.nBlockAlign = 1;
    format->wfx.wBitsPerSample = 0;
    format->wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
    format->wID = MPEGLAYER3_ID_MPEG;
    // The flag follows the protection bit (no CRC: padding off), not the padding
    // bit (docs/compatibility.md).
    format->fdwFlags = fields.crc ? MPEGLAYER3_FLAG_PADDING_ON : MPEGLAYER3_FLAG_PADDING_OFF;
    format->nBlockSize = kFormatBlockSize;
    format->nFramesPerBlock = kFramesPerBlock;
    format->nCodecDelay = kCodecDelay;
    return true;
}

}  // namespace mp3wave
