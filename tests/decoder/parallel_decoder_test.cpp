// The parallel decoder through its own calls, in orders of Push and Read that
// the engines' timing may bring about, against one libmpg123 decoder.
#include "../../decoder/parallel_decoder.h"

#include <gtest/gtest.h>
#include <mpg123.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "winapi/parallel_testing.h"

namespace {

using mp3wave::mpeg::ParallelDecoder;
using testing_support::Bytes;

// What one libmpg123 decoder, set up as the parallel decoder's are, gives.
Bytes DecodeWhole(const Bytes& stream, long rate, int channels) {
    mpg123_handle* h = testing_support::NewReferenceHandle();
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    mpg123_param(h, MPG123_RESYNC_LIMIT, -1, 0);
    mpg123_format_none(h);
    mpg123_format(h, rate, channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_open_feed(h);
    mpg123_feed(h, stream.data(), stream.size());
    Bytes pcm;
    for (;;) {
        off_t num = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        const int result = mpg123_decode_frame(h, &num, &audio, &bytes);
        if (result == MPG123_OK)
            pcm.insert(pcm.end(), audio, audio + bytes);
        else if (result == MPG123_NEED_MORE || result == MPG123_DONE)
            break;
    }
    mpg123_delete(h);
    return pcm;
}

// Reads as the codec driver does at the end: until a Read falls short of its
// capacity with nothing pending.
void ReadToEnd(ParallelDecoder& decoder, Bytes& pcm, std::size_t capacity) {
    std::vector<std::uint8_t> block(capacity);
    for (;;) {
        const std::size_t n = decoder.Read(block.data(), capacity, ParallelDecoder::Wait::All);
        pcm.insert(pcm.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
        if (n < capacity && !decoder.HasPending()) return;
    }
}

// A stream that breaks at 60 % (700 zero bytes), so that one decoder takes the
// rest. The tail decoder, fed as input comes, holds PCM that a Read has not
// taken when more input comes: a Read that hands out that PCM goes on to
// decode the new input (its PCM once waited for a Read that the codec driver,
// seeing a short Read and nothing pending, never made).
TEST(ParallelDecoderCalls, TheTailDecodesInputPushedWhileItsPcmWaits) {
    testing_support::TempDir temp;
    const std::string wave = temp.File("s.wav"), mp3 = temp.File("s.mp3");
    const std::string make = "sox -n -r 44100 -c 2 " + wave + " synth 30 pinknoise sine 440 vol 0.4 2>/dev/null && " +
                             "lame --quiet -t --cbr -b 128 " + wave + " " + mp3;
    ASSERT_EQ(std::system(make.c_str()), 0);
    Bytes stream = testing_support::ReadBytes(mp3);
    stream.insert(stream.begin() + static_cast<std::ptrdiff_t>(stream.size() * 6 / 10), 700, 0);
    const Bytes reference = DecodeWhole(stream, 44100, 2);
    const std::size_t half = stream.size() / 2, most = stream.size() * 8 / 10;
    const winapi::ParallelDecodingCounts before = winapi::ParallelDecodingCountsForTesting();
    ParallelDecoder decoder(mp3wave::mpeg::DecoderSetup{44100, 2, false}, 4);
    decoder.Push(stream.data(), half);
    ASSERT_TRUE(decoder.Start(mp3wave::mpeg::GaplessTrim{}));
    decoder.Push(stream.data() + half, most - half);
    // Into the tail, which has decoded up to 80 % of the stream by now.
    Bytes pcm;
    std::vector<std::uint8_t> block(4608);
    while (pcm.size() < reference.size() * 7 / 10) {
        const std::size_t n = decoder.Read(block.data(), block.size(), ParallelDecoder::Wait::All);
        ASSERT_EQ(n, block.size());
        pcm.insert(pcm.end(), block.begin(), block.end());
    }
    decoder.Push(stream.data() + most, stream.size() - most);
    ReadToEnd(decoder, pcm, 1u << 20);
    EXPECT_FALSE(decoder.Failed());
    EXPECT_EQ(pcm.size(), reference.size());
    EXPECT_TRUE(pcm == reference);
    const winapi::ParallelDecodingCounts counts = winapi::ParallelDecodingCountsForTesting();
    EXPECT_GE(counts.stretches - before.stretches, 2);
    EXPECT_EQ(counts.tailsFromFirstFrame + counts.tailsOn512 - before.tailsFromFirstFrame - before.tailsOn512, 1);
}

}  // namespace
