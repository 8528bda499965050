// The behaviour of libmpg123 that parallel decoding rests on, checked against
// libmpg123 itself (docs/parallel-decoding.md numbers the rules): each test
// fails the day an upgrade changes what it relies on.
#include <gtest/gtest.h>
#include <mpg123.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "../../decoder/frame_chain.h"
#include "support/test_support.h"

namespace {

using mp3wave::mpeg::FrameInfo;
using testing_support::Bytes;

struct DecodedFrame {
    long num;
    Bytes pcm;
};

// One decoder set up as the parallel decoder's are (no gapless unless asked
// for, quiet, resynchronising without limit, one output format), fed `bytes`.
std::vector<DecodedFrame> Decode(const std::uint8_t* bytes, std::size_t count, long rate, int channels,
                                 bool gapless = false) {
    mpg123_handle* h = testing_support::NewReferenceHandle();
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_param(h, gapless ? MPG123_ADD_FLAGS : MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    mpg123_param(h, MPG123_RESYNC_LIMIT, -1, 0);
    mpg123_format_none(h);
    mpg123_format(h, rate, channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_open_feed(h);
    mpg123_feed(h, bytes, count);
    std::vector<DecodedFrame> frames;
    for (;;) {
        off_t num = 0;
        unsigned char* audio = nullptr;
        size_t got = 0;
        const int result = mpg123_decode_frame(h, &num, &audio, &got);
        if (result == MPG123_OK && audio != nullptr)
            frames.push_back({static_cast<long>(num), Bytes(audio, audio + got)});
        else if (result == MPG123_NEED_MORE || result == MPG123_DONE)
            break;
    }
    mpg123_delete(h);
    return frames;
}

// A lame stream and where its frames start (the Info frame first, if any).
struct Stream {
    Bytes bytes;
    std::vector<std::size_t> offsets;
    std::vector<FrameInfo> frames;
};

Stream Encode(const std::string& lameOptions, long rate, int channels, double seconds) {
    testing_support::TempDir temp;
    const std::string wave = temp.File("r.wav"), mp3 = temp.File("r.mp3");
    const std::string make = "sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " " + wave +
                             " synth " + std::to_string(seconds) + " pinknoise sine 440 vol 0.4 2>/dev/null && lame " +
                             "--quiet " + lameOptions + " " + wave + " " + mp3;
    EXPECT_EQ(std::system(make.c_str()), 0) << make;
    Stream s;
    s.bytes = testing_support::ReadBytes(mp3);
    FrameInfo f;
    for (std::size_t at = 0;
         mp3wave::mpeg::ParseFrame(s.bytes.data() + at, s.bytes.size() - at, &f) && at + f.size <= s.bytes.size();
         at += f.size) {
        s.offsets.push_back(at);
        s.frames.push_back(f);
    }
    return s;
}

bool Silent(const Bytes& pcm) {
    return std::all_of(pcm.begin(), pcm.end(), [](std::uint8_t b) { return b == 0; });
}

// Rule 1: the Info frame is no frame. libmpg123 gives no PCM for it and counts
// the first audio frame as frame 0.
TEST(Libmpg123Rules, TheInfoFrameIsNotCounted) {
    const Stream s = Encode("--cbr -b 128", 44100, 2, 3);
    ASSERT_GT(s.frames.size(), 100u);
    const std::vector<DecodedFrame> frames = Decode(s.bytes.data(), s.bytes.size(), 44100, 2);
    ASSERT_EQ(frames.size(), s.frames.size() - 1);
    for (std::size_t i = 0; i < frames.size(); ++i) ASSERT_EQ(frames[i].num, static_cast<long>(i));
}

// Rule 2: a fresh decoder fed from a frame whose sample position is a multiple
// of 512 gives, from the frame after it (two after, for MPEG-2 Layer III), the
// very PCM of one decoder from the start: the synthesis filter's ring buffer
// has that period. The stream keeps no reservoir, so that only this counts.
TEST(Libmpg123Rules, ASynthesisFilterStartedOnAMultipleOf512SamplesCatchesUp) {
    for (const auto& [options, rate, spf, depth] :
         {std::tuple<const char*, long, int, int>{"--cbr -b 128 --nores -t", 44100, 1152, 1},
          {"--cbr -b 64 --nores -t", 22050, 576, 2}}) {
        SCOPED_TRACE(options);
        const Stream s = Encode(options, rate, 2, 12);
        const std::vector<DecodedFrame> whole = Decode(s.bytes.data(), s.bytes.size(), rate, 2);
        const int align = 512 / std::__gcd(512, spf);
        const std::size_t start = static_cast<std::size_t>(25 * align);
        ASSERT_GT(start, 0u);
        ASSERT_LT(start + 50, whole.size());
        const std::vector<DecodedFrame> part = Decode(s.bytes.data() + s.offsets[start],
                                                      s.bytes.size() - s.offsets[start], rate, 2);
        for (std::size_t i = static_cast<std::size_t>(depth); i < 50; ++i)
            ASSERT_TRUE(part[i].pcm == whole[start + i].pcm) << "frame " << start + i;
    }
}

// Rule 3: a frame that reaches back for reservoir bytes a fresh decoder never
// got decodes as silence, and the decoder goes on; once every frame's
// reservoir bytes were fed (and the filter caught up, rule 2), its PCM is
// one decoder's.
TEST(Libmpg123Rules, AFrameWithoutItsReservoirIsSilenceAndTheDecoderCatchesUp) {
    const Stream s = Encode("--cbr -b 128 -t", 44100, 2, 6);
    const std::vector<DecodedFrame> whole = Decode(s.bytes.data(), s.bytes.size(), 44100, 2);
    // A frame on a multiple of 4 that reaches back, and the first after it
    // whose reservoir bytes the fresh decoder holds.
    std::size_t start = 100;
    while (s.frames[start].backstep == 0) start += 4;
    std::int64_t held = static_cast<std::int64_t>(s.frames[start].mainBytes);
    std::size_t exact = start + 1;
    for (; std::int64_t{s.frames[exact].backstep} > held; ++exact)
        held = static_cast<std::int64_t>(s.frames[exact].mainBytes) +
               std::min<std::int64_t>(s.frames[exact].backstep, held);
    const std::vector<DecodedFrame> part = Decode(s.bytes.data() + s.offsets[start], s.bytes.size() - s.offsets[start],
                                                  44100, 2);
    ASSERT_GT(part.size(), 60u);
    EXPECT_TRUE(Silent(part[0].pcm));
    EXPECT_EQ(part[0].pcm.size(), whole[start].pcm.size());
    for (std::size_t i = exact - start + 1; i < 60; ++i)
        ASSERT_TRUE(part[i].pcm == whole[start + i].pcm) << "frame " << start + i;
}

// Rule 4: a frame whose side information libmpg123 rejects (window switching
// with block type 0) comes out as a whole frame of zeros, not as an error.
TEST(Libmpg123Rules, ARejectedFrameIsAFrameOfZeros) {
    Stream s = Encode("--cbr -b 128 -t -m m", 44100, 1, 3);
    // MPEG-1 mono: 18 bits before the first granule, then part2_3_length,
    // big_values, global_gain and scalefac_compress.
    const int flag = 18 + 12 + 9 + 8 + 4;
    std::uint8_t* side = s.bytes.data() + s.offsets[50] + 4;
    side[flag / 8] = static_cast<std::uint8_t>(side[flag / 8] | (0x80 >> (flag % 8)));
    for (int bit = flag + 1; bit <= flag + 2; ++bit)
        side[bit / 8] = static_cast<std::uint8_t>(side[bit / 8] & ~(0x80 >> (bit % 8)));
    const std::vector<DecodedFrame> frames = Decode(s.bytes.data(), s.bytes.size(), 44100, 1);
    ASSERT_EQ(frames.size(), s.frames.size());
    EXPECT_EQ(frames[50].pcm.size(), 1152u * 2);
    EXPECT_TRUE(Silent(frames[50].pcm));
    EXPECT_FALSE(Silent(frames[49].pcm));
}

// Rule 5: libmpg123's resampling (a frame of another rate than the one output
// format) has a phase that repeats every 512 frames: a fresh decoder fed from
// frame 512 resamples as one decoder from the start does.
TEST(Libmpg123Rules, ResamplingRepeatsEvery512Frames) {
    const Stream s = Encode("--cbr -b 128 --nores -t", 48000, 2, 16);
    ASSERT_GT(s.frames.size(), 600u);
    const std::vector<DecodedFrame> whole = Decode(s.bytes.data(), s.bytes.size(), 44100, 2);
    const std::vector<DecodedFrame> part = Decode(s.bytes.data() + s.offsets[512], s.bytes.size() - s.offsets[512],
                                                  44100, 2);
    ASSERT_GT(part.size(), 60u);
    for (std::size_t i = 1; i < 60; ++i) ASSERT_TRUE(part[i].pcm == whole[512 + i].pcm) << "frame " << 512 + i;
    // Off the period the frames' lengths differ, which is why the rule matters.
    const std::vector<DecodedFrame> off = Decode(s.bytes.data() + s.offsets[516], s.bytes.size() - s.offsets[516],
                                                 44100, 2);
    bool differs = false;
    for (std::size_t i = 1; i < 60; ++i) differs = differs || off[i].pcm.size() != whole[516 + i].pcm.size();
    EXPECT_TRUE(differs);
}

// Rule 6: the gapless trim. libmpg123 keeps the samples from the encoder delay
// plus 529 to the tag's frames times the frame length, less the padding, plus
// 529; it turns both ends into a frame and an offset by the first frame's
// length, so that a frame resampled from another rate is kept whole before the
// last frame. Checked on a plain stream and on the corpus file whose frames
// change rate before the end.
TEST(Libmpg123Rules, TheGaplessTrimCutsByFrameAndOffset) {
    const Stream plain = Encode("--cbr -b 64 -m m", 22050, 1, 5);
    const Bytes resampled = testing_support::ReadBytes(std::string(MP3WAVE_TEST_DATA_DIR) +
                                                       "/../../fuzz/corpus/mp3/resampled_frames_before_gapless_end");
    for (const Bytes* stream : {&plain.bytes, &resampled}) {
        const std::vector<DecodedFrame> raw = Decode(stream->data(), stream->size(), 22050, 1);
        const std::vector<DecodedFrame> trimmed = Decode(stream->data(), stream->size(), 22050, 1, true);
        // The LAME tag: frame count in the Info tag, delay and padding.
        const auto at = std::search(stream->begin(), stream->end(), std::begin("Info"), std::end("Info") - 1);
        ASSERT_NE(at, stream->end());
        const std::size_t info = static_cast<std::size_t>(at - stream->begin());
        const std::int64_t frames = ((*stream)[info + 8] << 24) | ((*stream)[info + 9] << 16) |
                                    ((*stream)[info + 10] << 8) | (*stream)[info + 11];
        const auto lame = std::search(stream->begin(), stream->end(), std::begin("LAME"), std::end("LAME") - 1);
        ASSERT_NE(lame, stream->end());
        const std::size_t d = static_cast<std::size_t>(lame - stream->begin()) + 21;
        const std::int64_t delay = ((*stream)[d] << 4) | ((*stream)[d + 1] >> 4);
        const std::int64_t padding = (((*stream)[d + 1] & 15) << 8) | (*stream)[d + 2];
        const std::int64_t spf = 576, begin = delay + 529, end = frames * spf - padding + 529;
        Bytes expected, got;
        for (const DecodedFrame& f : raw) {
            std::int64_t lo = 0, hi = static_cast<std::int64_t>(f.pcm.size() / 2);
            if (f.num < frames) {
                if (f.num > end / spf) hi = 0;
                if (f.num == end / spf) hi = std::min(hi, end % spf);
                if (f.num < begin / spf) lo = hi;
                if (f.num == begin / spf) lo = begin % spf;
            }
            if (hi > lo) expected.insert(expected.end(), f.pcm.begin() + lo * 2, f.pcm.begin() + hi * 2);
        }
        for (const DecodedFrame& f : trimmed) got.insert(got.end(), f.pcm.begin(), f.pcm.end());
        EXPECT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected);
    }
}

}  // namespace
