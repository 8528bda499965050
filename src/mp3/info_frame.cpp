// The frame count of a LAME/Xing or VBRI tag in the first frame, as a lower
// bound of the PCM that the stream gives.
#include "mp3/info_frame.h"

#include <cstring>

#include "mp3/frame_header.h"

namespace mp3wave {
namespace {

// Encoder delay and padding are 12-bit fields of the LAME tag.
constexpr std::uint64_t kMostTrimmedSamples = 2 * 4095;
constexpr std::uint32_t kXingFramesFlag = 1;
constexpr DWORD kVbriOffset = 36;

std::uint32_t Be32(const BYTE* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The frame count that the tag in `frame` states, or 0 when it states none.
std::uint32_t TaggedFrameCount(const BYTE* frame, DWORD read) {
    const bool mpeg1 = ((frame[1] >> 3) & 3) == 3;
    const bool mono = (frame[3] >> 6) == 3;
    const DWORD sideInfo = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    // The tag follows the side information, behind a CRC where there is one.
    for (DWORD at : {4 + sideInfo, 6 + sideInfo}) {
        if (at + 12 > read) continue;
        const BYTE* tag = frame + at;
        if (std::memcmp(tag, "Xing", 4) != 0 && std::memcmp(tag, "Info", 4) != 0) continue;
        return (Be32(tag + 4) & kXingFramesFlag) != 0 ? Be32(tag + 8) : 0;
    }
    if (kVbriOffset + 18 <= read && std::memcmp(frame + kVbriOffset, "VBRI", 4) == 0)
        return Be32(frame + kVbriOffset + 14);
    return 0;
}

}  // namespace

std::optional<std::uint64_t> ClaimedPcmBytes(HMMIO file, DWORD framePosition, DWORD fileSize, WORD blockAlign) {
    BYTE frame[64] = {};
    const LONG position = static_cast<LONG>(framePosition);
    if (framePosition >= fileSize || mmioSeek(file, position, SEEK_SET) != position) return std::nullopt;
    const LONG read = mmioRead(file, reinterpret_cast<HPSTR>(frame), sizeof frame);
    if (read < 4) return std::nullopt;
    const std::uint64_t frames = TaggedFrameCount(frame, static_cast<DWORD>(read));
    if (frames == 0) return std::nullopt;

    // No frame of the stream is shorter than one at the lowest bit rate.
    BYTE leanest[4] = {frame[0], frame[1], static_cast<BYTE>((frame[2] & 0x0C) | 0x10), frame[3]};
    const std::uint32_t shortest = MpegFrameLength(leanest);
    if (shortest == 0 || frames > (fileSize - framePosition) / shortest + 1) return std::nullopt;

    const std::uint64_t samplesPerFrame = MpegSamplesPerFrame(frame);
    // The tag's own frame may or may not be counted.
    const std::uint64_t samples = (frames - 1) * samplesPerFrame;
    return samples > kMostTrimmedSamples ? (samples - kMostTrimmedSamples) * blockAlign : 0;
}

}  // namespace mp3wave
