// The library's one reading of MPEG audio over bytes: the frame header with
// its tables and frame length, the ID3v2 tag header, and the length tag of a
// first frame (LAME/Xing, Info, VBRI). It calls nothing of the platform, so the
// command links it as well as the library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mp3wave {

// kbit/s; row = bit-rate index, column = MPEG-1 Layer I, II, III, then
// MPEG-2/2.5 Layer I, II, III. Rows 0 (free format) and 15 (forbidden) hold 0.
extern const std::uint32_t kMpegBitRates[16][6];

// Samples per second; row = sampling-rate index, column = MPEG-1, MPEG-2,
// MPEG-2.5. The reserved index 3 gives 0.
extern const std::uint32_t kMpegSampleRates[4][3];

// True when the first two bytes (in file order) carry the 11-bit frame sync.
inline bool IsFrameSync(const std::uint8_t bytes[2]) { return bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0; }

// The fields of one frame header.
struct MpegHeader {
    int version;               // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5
    std::uint32_t layer;       // 1, 2 or 3
    std::uint32_t kbps;        // above 0
    std::uint32_t sampleRate;  // Hz; 0 for the reserved sampling-rate index
    std::uint32_t padding;     // 0 or 1
    bool crc;                  // a check word follows the header (protection bit clear)
    std::uint32_t channels;    // 1 for mono, 2 for the other modes
};

// Reads the four header bytes (in file order). False for a reserved version or
// layer and for the free and forbidden bit rates, *header then holding nothing
// usable. The sync is not tested, and the reserved sampling rate reads as 0.
bool ReadMpegHeader(const std::uint8_t bytes[4], MpegHeader* header);

// Bytes of the frame, its padding included; 0 when the sampling rate is 0.
std::uint32_t MpegFrameLength(const MpegHeader& header);
// The same from the header bytes; 0 for anything ReadMpegHeader refuses.
std::uint32_t MpegFrameLength(const std::uint8_t bytes[4]);

// Samples a channel of the frame holds: 384 for Layer I, 576 for Layer III of
// MPEG-2 and 2.5, 1152 otherwise.
std::uint32_t MpegSamplesPerFrame(const MpegHeader& header);

// True when two headers (in file order) agree on version, layer and sampling
// rate: frames of one stream.
inline bool SameMpegStream(const std::uint8_t a[4], const std::uint8_t b[4]) {
    return (a[1] & 0x1E) == (b[1] & 0x1E) && (a[2] & 0x0C) == (b[2] & 0x0C);
}

// Bytes of an ID3v2 tag header: "ID3", version, flags, four size bytes.
inline constexpr std::size_t kId3v2HeaderBytes = 10;

// Bytes of the ID3v2 tag whose header is `head` (header, body and footer), its
// size bytes read 7 bits each; 0 when `head` is no ID3v2 header or a size byte
// has its top bit set (no such tag).
std::uint32_t Id3v2TagLength(const std::uint8_t head[kId3v2HeaderBytes]);

// The library's own measure of the tag: the size bytes taken whole, a byte with
// its top bit set carrying into the next 7-bit group, so that no "ID3" header
// is refused (docs/compatibility.md, "ID3v2 size bytes taken whole").
std::uint32_t Id3v2TagLengthWholeBytes(const std::uint8_t head[kId3v2HeaderBytes]);

enum class LengthTagKind { None, Xing, Info, Vbri };

// A length tag in a stream's first frame: "Xing" (variable bit rate) or "Info"
// (constant) after the side information, or "VBRI" 36 bytes in.
struct LengthTag {
    LengthTagKind kind = LengthTagKind::None;
    std::uint32_t frames = 0;  // the frame count it states; 0 when it states none
};

// The length tag of the frame whose first `available` bytes are `frame` (a
// header that ReadMpegHeader accepted, of any layer).
LengthTag ReadLengthTag(const std::uint8_t* frame, std::size_t available);

}  // namespace mp3wave
