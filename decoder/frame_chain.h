// The decoder's one reading of MPEG audio frame headers:
// the sampling rates, the size and kind of a frame, where a Layer III frame's
// main data begins, the tag frames, and the length of an ID3v2 tag.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mp3wave::mpeg {

// Every sampling rate of MPEG-1, 2 and 2.5, ascending.
inline constexpr long kMpegRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

// Samples a channel of a frame of that layer (1, 2 or 3) and version holds.
inline int SamplesPerFrame(int layer, bool lsf) { return layer == 1 ? 384 : (layer == 3 && lsf) ? 576 : 1152; }

// Bytes of Layer III side information after the header (and its check word).
inline std::size_t SideInformationBytes(bool lsf, int channels) {
    return lsf ? (channels == 1 ? 9 : 17) : (channels == 1 ? 17 : 32);
}

// Bytes of an ID3v2 tag header: "ID3", version, flags, four size bytes.
inline constexpr std::size_t kId3v2HeaderBytes = 10;

// The length of the ID3v2 tag whose header is `head` (header, body, footer),
// its size bytes read 7 bits each; 0 when `head` is no such header or a size
// byte has its top bit set, which libmpg123 does not take for a tag either.
std::uint64_t Id3v2TagLength(const std::uint8_t head[kId3v2HeaderBytes]);

// The end of the ID3v2 tags that follow one another from offset 0 of a stream:
// `readHead(offset, head)` reads the kId3v2HeaderBytes at offset into head, and
// answers false when the stream holds fewer; the chain ends there, or at the
// first header that Id3v2TagLength refuses.
template <typename ReadHead>
std::uint64_t Id3v2ChainEnd(ReadHead readHead) {
    std::uint64_t end = 0;
    std::uint8_t head[kId3v2HeaderBytes];
    while (readHead(end, head)) {
        const std::uint64_t length = Id3v2TagLength(head);
        if (length == 0) break;
        end += length;
    }
    return end;
}

struct FrameInfo {
    int version = 0;  // header bits: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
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
// header of a fixed bit rate.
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
    bool xing = false;         // a Xing or Info tag
    bool vbri = false;         // a VBRI tag
    std::int64_t frames = -1;  // the Xing or Info tag's frame count; -1 when it states none
};
TagFrame ReadTagFrame(const std::uint8_t* bytes, std::size_t available, const FrameInfo& frame);

}  // namespace mp3wave::mpeg
