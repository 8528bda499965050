// The decoder's view of MPEG audio frames, over the one reading in mpeg/:
// the size and kind of a frame, where a Layer III frame's main data begins,
// whether it codes audio, and the tag frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "mpeg/frame_header.h"
#include "mpeg/id3v2.h"

namespace mp3wave::mpeg {

// Samples a channel of a frame of that layer (1, 2 or 3) holds, of MPEG-2 or
// 2.5 where lsf: for the layer and version that libmpg123 reports.
inline int SamplesPerFrame(int layer, bool lsf) {
    return static_cast<int>(
        SamplesPerFrame(lsf ? MpegVersion::Mpeg2 : MpegVersion::Mpeg1, static_cast<std::uint32_t>(layer)));
}

struct FrameInfo {
    int version = 0;  // the header's version field, as MpegVersion: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    int layer = 0;    // 1, 2 or 3
    long rate = 0;
    int channels = 0;           // 1 or 2
    std::size_t size = 0;       // whole frame, header included
    int samples = 0;            // per channel
    std::size_t mainBytes = 0;  // Layer III: bytes after header, check word and side information
    unsigned backstep = 0;      // Layer III: main_data_begin
};

// Parses the frame that starts at bytes. `available` bytes may be read; the
// side information is read when present. False for anything that is not a
// header of a fixed bit rate, a known sampling rate and an emphasis that is
// not reserved.
bool ParseFrame(const std::uint8_t* bytes, std::size_t available, FrameInfo* frame);

// Same version, layer, rate and channel count.
inline bool SameKind(const FrameInfo& a, const FrameInfo& b) {
    return a.version == b.version && a.layer == b.layer && a.rate == b.rate && a.channels == b.channels;
}

// False for a Layer III frame whose side information codes no audio (every
// granule's part2_3_length is 0): libmpg123 decodes it without reading main
// data. True for every other frame.
bool CodesAudio(const std::uint8_t* bytes, const FrameInfo& frame);

// The tags that a parsed frame carries: "Xing" or "Info" after the side
// information (behind the check word where there is one), "VBRI" 36 bytes in.
// Only the frame's first `available` bytes are read.
struct TagFrame {
    bool xing = false;                    // a Xing or Info tag
    bool vbri = false;                    // a VBRI tag
    std::optional<std::uint32_t> frames;  // the Xing or Info tag's frame count
};
TagFrame ReadTagFrame(const std::uint8_t* bytes, std::size_t available, const FrameInfo& frame);

}  // namespace mp3wave::mpeg
