// LAME/Xing, Info and VBRI tags.
#include "mpeg/length_tag.h"

#include <cstring>
#include <initializer_list>

namespace mp3wave::mpeg {
namespace {

// Finds the tag in a stream's first frame that states its frame count. ReadLengthTag works out
// where the side information ends, tries ReadXingTag there and two bytes further on, and turns to
// ReadVbriTag when neither place has a mark. The readers compare offsets with `available` before
// they touch a field, and leave a field empty when its bytes are cut off.
constexpr std::uint32_t kXingFramesFlag = 1;
constexpr std::uint32_t kXingBytesFlag = 2;
constexpr std::uint32_t kXingTocFlag = 4;
constexpr std::uint32_t kXingQualityFlag = 8;
constexpr std::size_t kXingTocBytes = 100;
// Mark, flags and frame count.
constexpr std::size_t kXingFieldBytes = 12;
// Encoder name (9 bytes), revision, low-pass, peak (4), two gains (2 each),
// flags, ABR rate, then delay and padding in 12 bits each.
constexpr std::size_t kLameDelayAt = 21;
constexpr std::size_t kLameBytes = 24;
// Mark, version, delay, quality, bytes, then the frame count.
constexpr std::size_t kVbriFramesAt = 14;
constexpr std::size_t kVbriFieldBytes = 18;
constexpr std::size_t kMarkBytes = 4;

std::uint32_t Be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

XingTag ReadXingTag(const std::uint8_t* mark, std::size_t available) {
    XingTag tag;
    if (available < kMarkBytes) return tag;
    tag.variable = std::memcmp(mark, "Xing", 4) == 0;
    tag.present = tag.variable || std::memcmp(mark, "Info", 4) == 0;
    if (!tag.present || available < 8) return tag;
    const std::uint32_t flags = Be32(mark + 4);
    std::size_t at = 8;
    if ((flags & kXingFramesFlag) != 0) {
        if (at + 4 > available) return tag;
        tag.frames = Be32(mark + at);
        at += 4;
    }
    if ((flags & kXingBytesFlag) != 0) at += 4;
    if ((flags & kXingTocFlag) != 0) at += kXingTocBytes;
    if ((flags & kXingQualityFlag) != 0) at += 4;
    // With all four flags set the extension starts at 8 + 4 + 4 + 100 + 4 = 120, so 144 bytes must
    // be there.
    if (at + kLameBytes > available || mark[at] == 0) return tag;
    const std::uint8_t* d = mark + at + kLameDelayAt;
    // Bytes 24 04 B0 (hex) split into delay 0x240 = 576 and padding 0x4B0 = 1200.
    tag.lame = LameExtension{(std::uint32_t{d[0]} << 4) | (d[1] >> 4), ((std::uint32_t{d[1]} & 0x0F) << 8) | d[2]};
    return tag;
}

VbriTag ReadVbriTag(const std::uint8_t* frame, std::size_t available) {
    VbriTag tag;
    if (available < kVbriTagOffset + kMarkBytes) return tag;
    tag.present = std::memcmp(frame + kVbriTagOffset, "VBRI", 4) == 0;
    if (tag.present && available >= kVbriTagOffset + kVbriFieldBytes)
        tag.frames = Be32(frame + kVbriTagOffset + kVbriFramesAt);
    return tag;
}

LengthTag ReadLengthTag(const std::uint8_t* frame, std::size_t available) {
    LengthTag tag;
    // The header is read before `available` is looked at, so the caller must supply at least four
    // bytes.
    const bool lsf = ((frame[1] >> 3) & 3) != 3;
    const int channels = (frame[3] >> 6) == 3 ? 1 : 2;
    const std::size_t side = SideInformationBytes(lsf, channels);
    // Both places are tried whatever the protection bit says: 36 and 38 for MPEG-1 stereo.
    for (std::size_t at : {4 + side, 6 + side}) {
        if (at + kXingFieldBytes > available) continue;
        const XingTag xing = ReadXingTag(frame + at, available - at);
        if (!xing.present) continue;
        tag.kind = xing.variable ? LengthTagKind::Xing : LengthTagKind::Info;
        tag.frames = xing.frames;
        return tag;
    }
    const VbriTag vbri = ReadVbriTag(frame, available);
    // Tests that a count is there, not its value: a stated 0 still makes a Vbri tag, while a mark
    // without its count leaves kind None.
    if (vbri.frames) {
        tag.kind = LengthTagKind::Vbri;
        tag.frames = vbri.frames;
    }
    return tag;
}

}  // namespace mp3wave::mpeg
