// Counting the frames of an MPEG audio stream and the sample frames that
// libmpg123 gives for them in gapless mode, from the headers alone.
//
// What the decoder does, and so what is counted:
// - It starts at the first header that the next frame's header confirms; a
//   first frame that only the end of the data or a tag follows gives nothing.
//   A free-format frame is as long as the distance to the next header of its
//   kind, padding aside.
// - A LAME/Xing or Info tag frame (Layer III) is no audio. Its frame count F,
//   where it states one above 0, turns the trim on: the output runs from
//   sample D + 529 (D the encoder delay, 0 without a LAME extension; 529 the
//   decoder's own delay) to F * samplesPerFrame - P + 529 (P the padding), and
//   the frames past the F-th are kept whole. The trim is left out when the
//   claimed PCM would not fit a 32-bit byte count, as the decoder driver does.
// - Every other whole frame gives samplesPerFrame samples, VBRI tag frame
//   included; a frame cut off by the end of the data gives nothing. ID3v2 tags
//   between frames and APE and ID3v1 tags after them are stepped over.
// What it cannot know without decoding is said in the result's doubt: damage
// between frames (the decoder's resync may take false frames there or drop
// true ones), a change of sampling rate (the output is resampled), and an
// output rate the codec engine takes from a false header ahead of the stream.
#include "mp3/stream_length.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "mpeg/frame_header.h"
#include "mpeg/id3v2.h"
#include "mpeg/length_tag.h"

namespace mp3wave {
namespace {

constexpr std::size_t kBlockBytes = 1 << 20;
constexpr std::uint64_t kLookBehind = 16 * 1024;  // more than any frame and the free-format search
constexpr std::uint64_t kId3v1Bytes = 128;
constexpr std::size_t kApeHeaderBytes = 32;
constexpr std::uint32_t kDecoderDelay = 529;
constexpr std::uint64_t kMaxClaimedPcm = 0xFFFFFFFFull;

std::uint32_t Le32(const std::uint8_t* p) {
    return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}

// The data through a block read ahead, moved on as the scan goes forward.
class ByteWindow {
public:
    ByteWindow(std::uint64_t size, const StreamReader& read) : size_(size), read_(read) {}

    std::uint64_t size() const { return size_; }

    // The bytes [offset, offset + count), or nullptr when they are not all there.
    const std::uint8_t* At(std::uint64_t offset, std::size_t count) {
        if (offset > size_ || count > size_ - offset) return nullptr;
        if (offset < base_ || offset + count > base_ + bytes_.size()) {
            // The new block keeps some bytes before `offset`: a search that looks
            // a frame ahead and then steps back one byte reads no block twice.
            const std::uint64_t base = offset - std::min<std::uint64_t>(offset, kLookBehind);
            const std::uint64_t want = std::min<std::uint64_t>(
                std::max<std::uint64_t>(kBlockBytes, offset - base + count), size_ - base);
            bytes_.resize(static_cast<std::size_t>(want));
            const std::size_t got = read_(base, bytes_.data(), bytes_.size());
            bytes_.resize(std::min(got, bytes_.size()));
            base_ = base;
            if (base_ + bytes_.size() < offset + count) {
                // A read error: what could not be read ends the data.
                size_ = base_ + bytes_.size();
                return nullptr;
            }
        }
        return bytes_.data() + (offset - base_);
    }

    // Bytes of the stream's free-format frames without padding, once measured.
    std::uint32_t freeFormatBytes = 0;
    // Free-format headers whose length could not be measured; past a few, no
    // more are tried, so that junk full of them costs no more than a few reads.
    int freeFormatFailures = 0;

private:
    std::uint64_t size_;
    const StreamReader& read_;
    std::uint64_t base_ = 0;
    std::vector<std::uint8_t> bytes_;
};

// A free-format frame's length without padding, as the decoder measures it:
// the distance to the next header of the same kind; 0 when there is none.
std::uint32_t MeasureFreeFormat(ByteWindow& data, std::uint64_t offset, const mpeg::FrameHeader& header) {
    constexpr std::uint32_t kLongestFreeFrame = 8192;
    const std::uint8_t* head = data.At(offset, 4);
    const std::uint8_t kind[2] = {head[1], static_cast<std::uint8_t>(head[2] & 0xFD)};
    const std::uint32_t padding = header.layer == 1 ? 4 * header.padding : header.padding;
    for (std::uint32_t distance = 4 + padding; distance <= kLongestFreeFrame; ++distance) {
        const std::uint8_t* p = data.At(offset + distance, 4);
        if (!p) return 0;
        if (p[0] == 0xFF && p[1] == kind[0] && (p[2] & 0xFD) == kind[1]) return distance - padding;
    }
    return 0;
}

// A usable frame header at `offset`, with its frame length.
bool HeaderAt(ByteWindow& data, std::uint64_t offset, mpeg::FrameHeader& header, std::uint32_t& length) {
    const std::uint8_t* p = data.At(offset, 4);
    if (!p || !mpeg::IsFrameSync(p) || !mpeg::ReadFrameHeader(p, &header)) return false;
    if (header.kbps != 0) {
        length = mpeg::FrameLength(header);
        return length > 0;
    }
    // Free format.
    constexpr int kMostFreeFormatFailures = 64;
    if (header.sampleRate == 0) return false;
    if (data.freeFormatBytes == 0 && data.freeFormatFailures < kMostFreeFormatFailures) {
        data.freeFormatBytes = MeasureFreeFormat(data, offset, header);
        if (data.freeFormatBytes == 0) ++data.freeFormatFailures;
    }
    if (data.freeFormatBytes == 0) return false;
    length = data.freeFormatBytes + (header.layer == 1 ? 4 * header.padding : header.padding);
    return true;
}

// Whether the frame at `offset` is followed by the header of a frame of its
// own stream.
bool FollowedByFrame(ByteWindow& data, std::uint64_t offset, std::uint32_t length) {
    const std::uint8_t* here = data.At(offset, 4);
    if (!here) return false;
    const std::uint8_t first[4] = {here[0], here[1], here[2], here[3]};
    mpeg::FrameHeader next;
    std::uint32_t nextLength = 0;
    if (!HeaderAt(data, offset + length, next, nextLength)) return false;
    // The decoder also wants both mono or both not.
    const std::uint8_t* after = data.At(offset + length, 4);
    return mpeg::SameMpegStream(first, after) && ((first[3] >> 6) == 3) == ((after[3] >> 6) == 3);
}

// The length of the ID3v2 tag whose header is `p` as the decoder measures
// it, or 0: it also refuses a tag whose version or revision byte is 0xFF.
std::uint64_t DecoderId3v2Length(const std::uint8_t* p) {
    return p[3] == 0xFF || p[4] == 0xFF ? 0 : mpeg::Id3v2TagLength(p);
}

// Bytes of the tag at `offset` that the decoder steps over between or after
// frames (ID3v2, an ID3v1 tag ending the data, an APE tag), or 0.
std::uint64_t TagLengthAt(ByteWindow& data, std::uint64_t offset) {
    if (data.size() - offset == kId3v1Bytes) {
        const std::uint8_t* p = data.At(offset, 3);
        if (p && std::memcmp(p, "TAG", 3) == 0) return kId3v1Bytes;
    }
    if (const std::uint8_t* p = data.At(offset, kApeHeaderBytes); p && std::memcmp(p, "APETAGEX", 8) == 0) {
        // The size counts the items and the footer; a header comes before them.
        // One of another version or longer than the data is no tag the decoder
        // is known to step over: damage.
        const std::uint32_t version = Le32(p + 8);
        const std::uint64_t length = std::uint64_t{Le32(p + 12)} + kApeHeaderBytes;
        return (version == 1000 || version == 2000) && length <= data.size() - offset ? length : 0;
    }
    if (const std::uint8_t* p = data.At(offset, mpeg::kId3v2HeaderBytes)) {
        const std::uint64_t length = DecoderId3v2Length(p);
        if (length > 0) return std::min(length, data.size() - offset);
    }
    return 0;
}

// The end of the ID3v2 tags that follow one another from the start, measured
// as the codec engine measures them before it hands the rest to the decoder:
// the first one is taken whole even where it claims more than the data holds
// (then nothing is left), a later one only where it fits.
std::uint64_t LeadingTagsEnd(ByteWindow& data) {
    const std::uint8_t* head = data.At(0, mpeg::kId3v2HeaderBytes);
    std::uint64_t end = head ? mpeg::Id3v2TagLengthWholeBytes(head) : 0;
    while (end != 0 && end < data.size()) {
        const std::uint8_t* p = data.At(end, mpeg::kId3v2HeaderBytes);
        if (!p) break;
        const std::uint64_t length = mpeg::Id3v2TagLengthWholeBytes(p);
        if (length == 0 || length > data.size() - end) break;
        end += length;
    }
    return end;
}

// Where the decoder begins its search, given the data from the engine's
// `tagsEnd`: it steps over the ID3v2 tags it finds there itself, measured its
// own way and whole, so that one longer than the data leaves it nothing. A
// header it refuses still costs it the bytes it has read of it: the first
// four where the version byte is 0xFF, all ten where the revision byte is
// 0xFF or the size is not written in 7-bit bytes.
std::uint64_t DecoderStart(ByteWindow& data, std::uint64_t tagsEnd) {
    std::uint64_t start = tagsEnd;
    while (const std::uint8_t* p = data.At(start, 4)) {
        if (std::memcmp(p, "ID3", 3) != 0) break;
        if (p[3] == 0xFF) {
            start += 4;
            continue;
        }
        const std::uint8_t* header = data.At(start, mpeg::kId3v2HeaderBytes);
        if (!header) break;
        const std::uint64_t length = DecoderId3v2Length(header);
        start += length > 0 ? length : mpeg::kId3v2HeaderBytes;
    }
    return start;
}

// The sampling rate of the header from which the codec engine takes its
// output format (FindFirstFrameHeader): the first from `start` that a frame of
// its stream, the end of the data or a trailing tag follows, else the first at
// all; 0 for none.
std::uint32_t EngineOutputRate(ByteWindow& data, std::uint64_t start) {
    const auto passes = [](const std::uint8_t* p, mpeg::FrameHeader& header) {
        return mpeg::IsFrameSync(p) && mpeg::ReadFrameHeader(p, &header) && header.kbps != 0;
    };
    std::uint32_t firstRate = 0;
    bool any = false;
    for (std::uint64_t p = start; p + 4 <= data.size(); ++p) {
        const std::uint8_t* bytes = data.At(p, 4);
        mpeg::FrameHeader header;
        if (!bytes || !passes(bytes, header)) continue;
        const std::uint8_t here[4] = {bytes[0], bytes[1], bytes[2], bytes[3]};
        if (!any) firstRate = header.sampleRate;
        any = true;
        const std::uint32_t length = mpeg::FrameLength(header);
        if (length == 0 || length > data.size() - p) continue;
        const std::uint64_t next = p + length;
        if (next == data.size() || TagLengthAt(data, next) != 0) return header.sampleRate;
        mpeg::FrameHeader following;
        const std::uint8_t* after = data.At(next, 4);
        if (after && passes(after, following) && mpeg::SameMpegStream(here, after)) return header.sampleRate;
    }
    return firstRate;
}

// The first confirmed frame header at or after `from`; size when there is none.
// Before the stream's first frame (`streamStart`) the decoder reads ahead to
// the next header of every header it meets: a header whose frame and next
// header run past the end of the data ends its search, and it gives nothing.
std::uint64_t FindConfirmedFrame(ByteWindow& data, std::uint64_t from, bool streamStart) {
    const std::uint32_t freeFormatBytes = data.freeFormatBytes;
    for (std::uint64_t p = from; p + 4 <= data.size(); ++p) {
        mpeg::FrameHeader header;
        std::uint32_t length = 0;
        if (HeaderAt(data, p, header, length)) {
            if (streamStart && length + std::uint64_t{4} > data.size() - p) return data.size();
            if (FollowedByFrame(data, p, length)) return p;
        }
        // A free-format length measured from a header that proved false is forgotten.
        data.freeFormatBytes = freeFormatBytes;
    }
    return data.size();
}

// Whether a frame header lies in [from, to), ahead of the stream's first
// frame: the decoder checks each one it meets against the header a frame
// further on in its own way, and may take one for the stream's start, or give
// up there. It takes more for headers than the frames do: a free-format one,
// and one of the reserved version, which it reads as MPEG-2.5.
bool HeaderBefore(ByteWindow& data, std::uint64_t from, std::uint64_t to) {
    for (std::uint64_t p = from; p < to && p + 4 <= data.size(); ++p) {
        const std::uint8_t* b = data.At(p, 4);
        if (b && b[0] == 0xFF && (b[1] & 0xE0) == 0xE0 && (b[1] & 0x06) != 0 && (b[2] >> 4) != 0x0F &&
            (b[2] & 0x0C) != 0x0C)
            return true;
    }
    return false;
}

// Whether the data from `start` is one frame that the end of the data or a
// trailing tag follows: the decoder gives nothing for it.
bool IsLoneFrame(ByteWindow& data, std::uint64_t start) {
    mpeg::FrameHeader header;
    std::uint32_t length = 0;
    if (!HeaderAt(data, start, header, length) || length > data.size() - start) return false;
    const std::uint64_t end = start + length;
    return end == data.size() || TagLengthAt(data, end) == data.size() - end;
}

// What the LAME/Xing tag in the first frame gives the trim.
struct GaplessTag {
    bool present = false;
    bool variable = false;  // "Xing" rather than "Info"
    std::uint64_t frames = 0;
    std::uint32_t delay = 0;
    std::uint32_t padding = 0;
};

// The tag as the decoder reads it: only where the mark stands after the side
// information as the protection bit places it, with its flags, and only where
// that side information is zero, its first two bytes aside.
GaplessTag ReadGaplessTag(const std::uint8_t* frame, std::size_t length, const mpeg::FrameHeader& header) {
    GaplessTag tag;
    if (header.layer != 3) return tag;
    const std::size_t at = mpeg::XingTagOffset(header);
    if (at + 8 > length) return tag;
    for (std::size_t i = 4 + (header.crc ? 2 : 0) + 2; i < at; ++i)
        if (frame[i] != 0) return tag;
    const mpeg::XingTag xing = mpeg::ReadXingTag(frame + at, length - at);
    if (!xing.present) return tag;
    tag.present = true;
    tag.variable = xing.variable;
    tag.frames = xing.frames.value_or(0);
    if (xing.lame) {
        tag.delay = xing.lame->delay;
        tag.padding = xing.lame->padding;
    }
    return tag;
}

// Samples the decoder keeps of `total` decoded ones under the trim.
std::uint64_t TrimmedSamples(std::uint64_t total, const GaplessTag& tag, std::uint32_t samplesPerFrame) {
    const std::uint64_t claimed = tag.frames * samplesPerFrame;
    const std::uint64_t begin = std::uint64_t{tag.delay} + kDecoderDelay;
    const std::uint64_t end = claimed + kDecoderDelay - std::min<std::uint64_t>(tag.padding, claimed + kDecoderDelay);
    // Frames past the claimed ones are kept whole; the claimed ones from begin to end.
    const std::uint64_t past = total > claimed ? total - claimed : 0;
    const std::uint64_t inside = std::min({total, end, claimed});
    return past + (inside > begin ? inside - begin : 0);
}

}  // namespace

StreamLength MeasureStream(std::uint64_t size, const StreamReader& read) {
    StreamLength result;
    ByteWindow data(size, read);
    const std::uint64_t start = DecoderStart(data, LeadingTagsEnd(data));
    const std::uint64_t first = FindConfirmedFrame(data, start, true);
    mpeg::FrameHeader header;
    std::uint32_t length = 0;
    if (first >= data.size() || !HeaderAt(data, first, header, length)) {
        result.loneFrame = IsLoneFrame(data, start);
        return result;
    }
    result.found = true;
    result.sampleRate = header.sampleRate;
    result.channels = header.channels;
    result.samplesPerFrame = mpeg::SamplesPerFrame(header);
    const std::uint8_t* firstBytes = data.At(first, 4);
    const std::uint8_t firstHeader[4] = {firstBytes[0], firstBytes[1], firstBytes[2], firstBytes[3]};

    GaplessTag tag;
    if (const std::uint8_t* frame = data.At(first, length)) tag = ReadGaplessTag(frame, length, header);
    bool vbriTag = false;
    if (!tag.present) {
        const std::uint8_t* frame = data.At(first, length);
        vbriTag = frame && mpeg::ReadLengthTag(frame, length).kind == mpeg::LengthTagKind::Vbri;
    }
    result.lengthTag = tag.present;
    if (header.kbps == 0) result.doubt = LengthDoubt::FreeFormat;

    std::uint64_t p = first;
    bool bitRatesDiffer = false;
    std::uint32_t audioKbps = 0;
    if (tag.present) p += length;
    std::uint64_t decoded = 0;
    // Fewer than four bytes after the last frame are no damage.
    while (p + 4 <= data.size()) {
        if (HeaderAt(data, p, header, length)) {
            if (length > data.size() - p) break;  // cut off by the end of the data
            const std::uint8_t* bytes = data.At(p, 4);
            if (!mpeg::SameMpegStream(firstHeader, bytes) && header.sampleRate != result.sampleRate)
                result.doubt = std::max(result.doubt, LengthDoubt::RateChange);
            if (header.kbps == 0) result.doubt = std::max(result.doubt, LengthDoubt::FreeFormat);
            if (audioKbps == 0) audioKbps = header.kbps;
            if (header.kbps != audioKbps) bitRatesDiffer = true;
            ++result.frames;
            decoded += mpeg::SamplesPerFrame(header);
            result.audioBytes += length;
            p += length;
            continue;
        }
        if (const std::uint64_t tagLength = TagLengthAt(data, p)) {
            p += tagLength;
            continue;
        }
        result.doubt = std::max(result.doubt, LengthDoubt::Damaged);
        p = FindConfirmedFrame(data, p + 1, false);
    }

    // A RIFF header where the decoder begins is one it reads its own way,
    // looking far ahead for a data chunk.
    const std::uint8_t* riff = data.At(start, 4);
    if (HeaderBefore(data, start, first) || (riff && std::memcmp(riff, "RIFF", 4) == 0))
        result.doubt = std::max(result.doubt, LengthDoubt::HeadersAhead);
    if (EngineOutputRate(data, LeadingTagsEnd(data)) != result.sampleRate)
        result.doubt = std::max(result.doubt, LengthDoubt::FalseStart);

    const std::uint64_t claimedPcm = tag.frames * result.samplesPerFrame * result.channels * 2;
    result.gapless = tag.frames > 0 && claimedPcm <= kMaxClaimedPcm;
    result.samples = result.gapless ? TrimmedSamples(decoded, tag, result.samplesPerFrame) : decoded;
    result.variableBitRate = tag.present ? tag.variable : vbriTag || bitRatesDiffer;
    return result;
}

}  // namespace mp3wave
