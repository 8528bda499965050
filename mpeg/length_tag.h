// The length tags of a stream's first frame: a LAME/Xing tag ("Xing" for a
// variable bit rate, "Info" for a constant one, with the LAME extension's
// encoder delay and padding) after the Layer III side information, or a VBRI
// tag 36 bytes in.
//
// Convention: a count or field that a tag does not state, or whose bytes are
// not all there, is an empty std::optional; a stated 0 is 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "mpeg/frame_header.h"

namespace mp3wave::mpeg {

// Where a LAME/Xing mark stands in a Layer III frame: after the side
// information, behind the check word where there is one.
inline std::size_t XingTagOffset(const FrameHeader& header) {
    return 4 + (header.crc ? 2 : 0) + SideInformationBytes(header);
}

struct LameExtension {
    std::uint32_t delay = 0;    // encoder delay, samples
    std::uint32_t padding = 0;  // encoder padding, samples
};

struct XingTag {
    bool present = false;                 // "Xing" or "Info" at the mark
    bool variable = false;                // "Xing" rather than "Info"
    std::optional<std::uint32_t> frames;  // the frame count it states
    std::optional<LameExtension> lame;    // a LAME extension behind the fields its flags announce
};

// The LAME/Xing tag whose mark may begin at `mark`, of which `available` bytes
// may be read. The extension is taken where its encoder name does not begin
// with a zero byte.
XingTag ReadXingTag(const std::uint8_t* mark, std::size_t available);

inline constexpr std::size_t kVbriTagOffset = 36;

struct VbriTag {
    bool present = false;                 // "VBRI" 36 bytes into the frame
    std::optional<std::uint32_t> frames;  // the frame count it states
};

// The VBRI tag of the frame whose first `available` bytes are `frame`.
VbriTag ReadVbriTag(const std::uint8_t* frame, std::size_t available);

enum class LengthTagKind { None, Xing, Info, Vbri };

struct LengthTag {
    LengthTagKind kind = LengthTagKind::None;
    std::optional<std::uint32_t> frames;  // the frame count it states
};

// The length tag of the frame whose first `available` bytes are `frame`, a
// header of any layer: a LAME/Xing mark with its flags and frame count, behind
// the side information with or without a check word, or else a VBRI tag with
// its frame count. A tag whose fields are cut off is none.
LengthTag ReadLengthTag(const std::uint8_t* frame, std::size_t available);

}  // namespace mp3wave::mpeg
