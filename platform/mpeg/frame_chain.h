// MPEG audio frame headers read the way the parallel decoder needs them: the
// frame's size and kind, and for Layer III where its main data begins.
#pragma once

#include <cstddef>
#include <cstdint>

namespace winapi::mpeg {

struct FrameInfo {
    int version = 0;   // header bits: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    int layer = 0;     // 1, 2 or 3
    long rate = 0;
    int channels = 0;  // 1 or 2
    std::size_t size = 0;         // whole frame, header included
    int samples = 0;              // per channel
    std::size_t mainBytes = 0;    // Layer III: bytes after header, check word and side information
    unsigned backstep = 0;        // Layer III: main_data_begin
};

// Parses the frame that starts at bytes. `available` bytes may be read; the
// side information is read when present. False for anything that is not a
// header of a fixed bit rate.
bool ParseFrame(const std::uint8_t* bytes, std::size_t available, FrameInfo* frame);

// Same version, layer, rate and channel count.
inline bool SameKind(const FrameInfo& a, const FrameInfo& b) {
    return a.version == b.version && a.layer == b.layer && a.rate == b.rate && a.channels == b.channels;
}

// True when the frame (already parsed) carries a Xing, Info or VBRI tag.
bool IsTagFrame(const std::uint8_t* bytes, const FrameInfo& frame);

}  // namespace winapi::mpeg
