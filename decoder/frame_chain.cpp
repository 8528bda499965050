// MPEG audio frame headers and the start of Layer III side information.
#include "frame_chain.h"

#include <algorithm>
#include <initializer_list>

#include "mpeg/length_tag.h"

namespace mp3wave::mpeg {
namespace {

constexpr std::uint32_t kReservedEmphasis = 2;

}  // namespace

// The length test comes first because the header readers take four bytes. Use *f only after true:
// a frame rejected further down has already filled part of it.
bool ParseFrame(const std::uint8_t* p, std::size_t available, FrameInfo* f) {
    FrameHeader header;
    if (available < 4 || !IsFrameSync(p) || !ReadFrameHeader(p, &header) || header.kbps == 0 ||
        header.sampleRate == 0 || header.emphasis == kReservedEmphasis)
        return false;
    const bool lsf = IsLowSamplingFrequency(header.version);
    f->version = static_cast<int>(header.version);
    f->layer = static_cast<int>(header.layer);
    f->rate = static_cast<long>(header.sampleRate);
    f->channels = static_cast<int>(header.channels);
    f->samples = static_cast<int>(SamplesPerFrame(header));
    f->size = FrameLength(header);
    f->mainBytes = 0;
    f->backstep = 0;
    if (f->layer == 3) {
        const std::size_t side = SideInformationBytes(header);
        const std::size_t at = 4 + (header.crc ? 2 : 0);
        // Keeps the unsigned subtraction below from wrapping. An MPEG-1 stereo frame of 417 bytes
        // without a check word leaves 417 - 4 - 32 = 381 main bytes.
        if (f->size < at + side) return false;
        f->mainBytes = f->size - at - side;
        if (available < at + 2) return false;
        // The field is 8 bits for the low sampling frequencies and 9 for MPEG-1, whose last bit is
        // the top bit of the next byte: 0x01 0x80 gives 3.
        f->backstep = lsf ? p[at] : (unsigned{p[at]} << 1) | (p[at + 1] >> 7);
    }
    return true;
}

// Takes no length, so the caller must hold the header, any check word and the whole side
// information.
bool CodesAudio(const std::uint8_t* p, const FrameInfo& f) {
    if (f.layer != 3) return true;
    const bool lsf = f.version != static_cast<int>(MpegVersion::Mpeg1);
    const std::uint8_t* side = p + ((p[1] & 1) == 0 ? 6 : 4);
    // Reads bits from the highest of each byte down, as the stream is packed.
    const auto bits = [side](std::size_t at, int count) {
        unsigned value = 0;
        for (int i = 0; i < count; ++i, ++at) value = (value << 1) | ((side[at / 8] >> (7 - at % 8)) & 1u);
        return value;
    };
    // main_data_begin, private bits and (MPEG-1) scfsi, then per granule and
    // channel part2_3_length first in a record of 59 (MPEG-1) or 63 bits.
    const std::size_t head = lsf ? 8 + (f.channels == 1 ? 1 : 2) : 9 + (f.channels == 1 ? 5 : 3) + 4 * f.channels;
    // For MPEG-1 stereo the head is 9 + 3 + 8 = 20 bits, so the lengths start at bits 20, 79, 138
    // and 197, and the last record ends at 256, the 32 bytes of side information.
    const std::size_t record = lsf ? 63 : 59;
    const int granules = lsf ? 1 : 2;
    for (std::size_t i = 0; i < static_cast<std::size_t>(granules * f.channels); ++i)
        if (bits(head + i * record, 12) != 0) return true;
    return false;
}

TagFrame ReadTagFrame(const std::uint8_t* p, std::size_t available, const FrameInfo& f) {
    // Stops the search at the frame's end, so that a tag in the next frame is not taken for this
    // one's.
    const std::size_t bound = std::min(available, f.size);
    TagFrame tag;
    // Looked for behind the side information with and without a check word,
    // whatever the protection bit says.
    const std::size_t side = SideInformationBytes(f.version != static_cast<int>(MpegVersion::Mpeg1), f.channels);
    for (std::size_t at : {4 + side, 6 + side}) {
        // Without this, bound - at would wrap for a short buffer.
        if (at > bound) continue;
        const XingTag xing = ReadXingTag(p + at, bound - at);
        if (!xing.present) continue;
        tag.xing = true;
        tag.frames = xing.frames;
        break;
    }
    // Looked for whether or not a Xing tag was found, so both flags can be set.
    tag.vbri = ReadVbriTag(p, bound).present;
    return tag;
}

}  // namespace mp3wave::mpeg
