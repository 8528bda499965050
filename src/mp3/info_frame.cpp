// The frame count of a LAME/Xing or VBRI tag in the first frame, as a lower
// bound of the PCM that the stream gives.
#include "mp3/info_frame.h"

#include "mpeg/frame_header.h"
#include "mpeg/length_tag.h"

namespace mp3wave {
namespace {

// Encoder delay and padding are 12-bit fields of the LAME tag.
constexpr std::uint64_t kMostTrimmedSamples = 2 * 4095;

}  // namespace

std::optional<std::uint64_t> ClaimedPcmBytes(HMMIO file, DWORD framePosition, DWORD fileSize, WORD blockAlign) {
    BYTE frame[64] = {};
    const LONG position = static_cast<LONG>(framePosition);
    if (framePosition >= fileSize || mmioSeek(file, position, SEEK_SET) != position) return std::nullopt;
    const LONG read = mmioRead(file, reinterpret_cast<HPSTR>(frame), sizeof frame);
    if (read < 4) return std::nullopt;
    mpeg::FrameHeader header;
    if (!mpeg::ReadFrameHeader(frame, &header) || header.kbps == 0) return std::nullopt;
    // A count of 0 claims nothing either.
    const std::uint64_t frames = mpeg::ReadLengthTag(frame, static_cast<std::size_t>(read)).frames.value_or(0);
    if (frames == 0) return std::nullopt;

    // No frame of the stream is shorter than one at the lowest bit rate.
    BYTE leanest[4] = {frame[0], frame[1], static_cast<BYTE>((frame[2] & 0x0C) | 0x10), frame[3]};
    const std::uint32_t shortest = mpeg::FrameLength(leanest);
    if (shortest == 0 || frames > (fileSize - framePosition) / shortest + 1) return std::nullopt;

    const std::uint64_t samplesPerFrame = mpeg::SamplesPerFrame(header);
    // The tag's own frame may or may not be counted.
    const std::uint64_t samples = (frames - 1) * samplesPerFrame;
    return samples > kMostTrimmedSamples ? (samples - kMostTrimmedSamples) * blockAlign : 0;
}

}  // namespace mp3wave
