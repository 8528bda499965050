// The codec stream through its own interface, as a codec driver uses it: the
// format checks the drivers share, the size queries, and whole streams fed in
// blocks as the codec engine feeds them, against libmpg123's reference.
#include "../../decoder/codec_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../../decoder/decoder_testing.h"
#include "support/test_support.h"

namespace {

namespace mpeg = mp3wave::mpeg;
using testing_support::Bytes;

// Block size and byte rate are derived from the other fields, because IsPcmOutput refuses a format
// where they disagree: 44100 Hz stereo gives blocks of 4 bytes and 176400 bytes a second. A case
// that needs a mismatch changes one field afterwards.
mpeg::AudioFormat Pcm(std::uint16_t channels, std::uint32_t rate) {
    mpeg::AudioFormat f;
    f.formatTag = mpeg::kFormatPcm;
    f.channels = channels;
    f.samplesPerSecond = rate;
    f.bitsPerSample = 16;
    f.blockAlign = static_cast<std::uint16_t>(channels * 2);
    f.averageBytesPerSecond = rate * f.blockAlign;
    return f;
}

// Sets only the tag, channels and rate; the other fields keep AudioFormat's defaults, and
// IsMpegSource must accept the format without them.
mpeg::AudioFormat Mp3(std::uint16_t channels, std::uint32_t rate) {
    mpeg::AudioFormat f;
    f.formatTag = mpeg::kFormatMpegLayer3;
    f.channels = channels;
    f.samplesPerSecond = rate;
    return f;
}

TEST(CodecFormats, SourcesAndOutputsTheStreamAccepts) {
    for (std::uint32_t rate : {8000u, 11025u, 12000u, 16000u, 22050u, 24000u, 32000u, 44100u, 48000u}) {
        EXPECT_TRUE(mpeg::IsMpegRate(rate)) << rate;
        EXPECT_TRUE(mpeg::IsMpegSource(Mp3(1, rate))) << rate;
        EXPECT_TRUE(mpeg::IsPcmOutput(Pcm(2, rate))) << rate;
    }
    // The values sit just outside the accepted set, below its lowest rate (7999), beside a listed
    // one (44000) and above the highest (96000), so neither a range check nor rounding would pass.
    for (std::uint32_t rate : {0u, 7999u, 44000u, 96000u}) EXPECT_FALSE(mpeg::IsMpegRate(rate)) << rate;

    struct Case {
        const char* name;
        mpeg::AudioFormat format;
        bool source, output;
    };
    // Works on its own copy of the format, so a case can spoil one field of a valid one. The
    // derived fields are not recomputed: three channels keep the 4-byte block of stereo.
    auto with = [](mpeg::AudioFormat f, auto change) {
        change(f);
        return f;
    };
    const Case cases[] = {
        {"MPEG stereo", Mp3(2, 44100), true, false},
        {"MPEG, three channels", Mp3(3, 44100), false, false},
        {"MPEG, no channel", Mp3(0, 44100), false, false},
        {"MPEG, 96 kHz", Mp3(2, 96000), false, false},
        {"PCM mono", Pcm(1, 22050), false, true},
        {"PCM, 8 bits", with(Pcm(2, 44100), [](auto& f) { f.bitsPerSample = 8; }), false, false},
        {"PCM, block of one channel", with(Pcm(2, 44100), [](auto& f) { f.blockAlign = 2; }), false, false},
        {"PCM, byte rate off", with(Pcm(2, 44100), [](auto& f) { f.averageBytesPerSecond += 1; }), false, false},
        {"PCM, three channels", with(Pcm(2, 44100), [](auto& f) { f.channels = 3; }), false, false},
        {"PCM, 44 kHz", Pcm(2, 44000), false, false},
    };
    // Both checks run on each format, so a row also shows that an MPEG source is no PCM output and
    // the reverse.
    for (const Case& c : cases) {
        EXPECT_EQ(mpeg::IsMpegSource(c.format), c.source) << c.name;
        EXPECT_EQ(mpeg::IsPcmOutput(c.format), c.output) << c.name;
    }
}

// The flags in a PcmRequest say which fields of the destination the caller insists on. A field
// without its flag is overwritten, whatever it held: with nothing fixed, an MPEG format of three
// channels and rate 0 becomes 44100 Hz stereo PCM.
TEST(CodecFormats, TheSuggestionFollowsTheSourceWhereTheCallerFixesNothing) {
    struct Case {
        const char* name;
        mpeg::PcmRequest request;
        mpeg::AudioFormat asked;
        bool suggested;
        mpeg::AudioFormat expected;
    };
    mpeg::PcmRequest nothing, channels, rate, bits, tag;
    channels.channels = true;
    rate.samplesPerSecond = true;
    bits.bitsPerSample = true;
    tag.formatTag = true;
    // The block size stays at 4 bytes, but only the sample size is flagged in the request that
    // uses this format.
    mpeg::AudioFormat eightBits = Pcm(2, 44100);
    eightBits.bitsPerSample = 8;
    const Case cases[] = {
        {"nothing fixed", nothing, Mp3(3, 0), true, Pcm(2, 44100)},
        {"mono", channels, Pcm(1, 0), true, Pcm(1, 44100)},
        {"three channels", channels, Pcm(3, 0), false, {}},
        {"another MPEG rate", rate, Pcm(2, 22050), true, Pcm(2, 22050)},
        {"a rate of no MPEG stream", rate, Pcm(2, 22000), false, {}},
        {"16 bits", bits, Pcm(2, 44100), true, Pcm(2, 44100)},
        {"8 bits", bits, eightBits, false, {}},
        {"PCM asked for", tag, Pcm(2, 0), true, Pcm(2, 44100)},
        {"MPEG asked for", tag, Mp3(2, 44100), false, {}},
    };
    for (const Case& c : cases) {
        mpeg::AudioFormat destination = c.asked;
        ASSERT_EQ(mpeg::SuggestPcmOutput(Mp3(2, 44100), c.request, &destination), c.suggested) << c.name;
        // A refused request must leave the destination as the caller filled it, so the asked
        // format is then the expected one.
        const mpeg::AudioFormat& expected = c.suggested ? c.expected : c.asked;
        // Compares the whole structure, so the derived block size and byte rate count too: a
        // suggestion of mono at 44100 Hz must also carry a block of 2 and 88200 bytes a second.
        EXPECT_EQ(std::memcmp(&destination, &expected, sizeof destination), 0) << c.name;
    }
    // A PCM source is refused even when the caller fixes nothing, since a suggestion is made for
    // MPEG sources only.
    mpeg::AudioFormat destination;
    EXPECT_FALSE(mpeg::SuggestPcmOutput(Pcm(2, 44100), nothing, &destination));
}

TEST(CodecStream, OpensForAnMpegRateInMonoOrStereoOnly) {
    std::unique_ptr<mpeg::CodecStream> stream;
    EXPECT_EQ(mpeg::CodecStream::Open(44000, 2, &stream), mpeg::CodecStatus::NotPossible);
    // A failed open hands out no stream, so the pointer is still null here. The last call then
    // shows that the same pointer can be used for a successful open.
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(mpeg::CodecStream::Open(44100, 3, &stream), mpeg::CodecStatus::NotPossible);
    EXPECT_EQ(mpeg::CodecStream::Open(8000, 1, &stream), mpeg::CodecStatus::Ok);
    EXPECT_NE(stream, nullptr);
}

// Size works in both directions: Source takes a number of MPEG bytes and gives the PCM room they
// may need, Destination takes a number of PCM bytes and gives the MPEG bytes to supply.
TEST(CodecStream, SizesCoverTheLeanestAndRichestStreamsAndFailPast32Bits) {
    std::unique_ptr<mpeg::CodecStream> stream;
    ASSERT_EQ(mpeg::CodecStream::Open(44100, 2, &stream), mpeg::CodecStatus::Ok);
    std::uint32_t size = 0;
    // 8 kbit/s: 1,000 source bytes give up to 44,100 samples of 4 bytes, and
    // four frames at 8 kHz of slack (4 x (1152 x 44100 / 8000 + 1)).
    ASSERT_EQ(stream->Size(1000, mpeg::SizeQuery::Source, &size), mpeg::CodecStatus::Ok);
    // The division is done in integers: 1152 x 44100 / 8000 is 6350, one more makes 6351, four of
    // them 25404. With 44100 that is 69504 samples, or 278016 bytes at 4 bytes each.
    EXPECT_EQ(size, (44100u + 4 * (1152u * 44100 / 8000 + 1)) * 4);
    // 448 kbit/s: a second of PCM needs up to 56,000 bytes, and two frames.
    ASSERT_EQ(stream->Size(44100 * 4, mpeg::SizeQuery::Destination, &size), mpeg::CodecStatus::Ok);
    // 44100 x 4 bytes are one second of stereo PCM, and 448000 bits are 56000 bytes; with the two
    // frames the answer is 61762.
    EXPECT_EQ(size, 56000u + 2 * 2881);
    // A marker value, to show that a query whose answer does not fit 32 bits leaves the caller's
    // variable alone.
    size = 7;
    EXPECT_EQ(stream->Size(0xFFFFFFFFu, mpeg::SizeQuery::Source, &size), mpeg::CodecStatus::NotPossible);
    EXPECT_EQ(size, 7u);
}

// Feeds the stream as the codec engine does: blocks of `block` bytes, the bytes
// a call left unused at the front of the next, the block that reaches the end
// as an end call, and a call that gave nothing repeated as an end call.
Bytes ConvertInBlocks(mpeg::CodecStream& stream, const Bytes& mp3, std::uint32_t block) {
    // Asked once for a full block, which also covers the shorter block at the end, so the
    // destination never has to grow.
    std::uint32_t room = 0;
    EXPECT_EQ(stream.Size(block, mpeg::SizeQuery::Source, &room), mpeg::CodecStatus::Ok);
    std::vector<std::uint8_t> destination(room);
    Bytes pcm;
    std::size_t consumed = 0;
    // Start is set for the first block only. The loop runs until the stream has taken all bytes,
    // and an empty input gives empty PCM without a call.
    for (bool first = true; consumed < mp3.size(); first = false) {
        mpeg::Conversion c;
        c.source = mp3.data() + consumed;
        // With 10000 bytes in blocks of 4096, all of them used, the lengths are 4096, 4096 and
        // 1808, and only the last reaches the end.
        c.sourceLength = static_cast<std::uint32_t>(std::min<std::size_t>(block, mp3.size() - consumed));
        c.destination = destination.data();
        c.destinationLength = room;
        c.start = first;
        c.end = consumed + c.sourceLength == mp3.size();
        // A failure returns no PCM, which the caller's comparison with the reference then reports.
        if (stream.Convert(c) != mpeg::CodecStatus::Ok || !c.done) return {};
        // The repeat offers the same source bytes again. Output and position are advanced once,
        // below, from the counts that c holds after it.
        if (c.destinationUsed == 0) {
            c.end = true;
            if (stream.Convert(c) != mpeg::CodecStatus::Ok) return {};
            if (c.sourceUsed == 0 && c.destinationUsed == 0) return {};  // would loop for ever
        }
        pcm.insert(pcm.end(), destination.begin(), destination.begin() + c.destinationUsed);
        // Moves on by what was used, not by what was offered, so the next block begins with the
        // leftover bytes.
        consumed += c.sourceUsed;
    }
    return pcm;
}

TEST(CodecStream, GivesLibmpg123sPcmOnOneThreadAndOnSeveral) {
    // Ten copies of a fixture in a row make one chain long enough for several
    // stretches.
    struct Case {
        const char* fixture;
        int copies;
        std::uint32_t block;
        int threads;
    };
    // The rows with several threads are those with ten copies, as a single fixture is not relied
    // on to be split.
    const Case cases[] = {
        {"cbr128_tagged.mp3", 1, 4096, 1}, {"cbr128_tagged.mp3", 1, 65536, 1}, {"vbr_mpeg2_mono.mp3", 1, 1000, 1},
        {"cbr128_plain.mp3", 10, 4096, 4}, {"cbr128_plain.mp3", 10, 65536, 2}, {"layer2_48k.mp2", 10, 16384, 3},
        {"mpeg25_mono.mp3", 1, 4096, 1},
    };
    testing_support::TempDir temp;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " x " + std::to_string(c.copies) + ", blocks of " +
                     std::to_string(c.block) + ", " + std::to_string(c.threads) + " threads");
        const Bytes one = testing_support::ReadBytes(testing_support::DataPath(c.fixture));
        Bytes mp3;
        for (int i = 0; i < c.copies; ++i) mp3.insert(mp3.end(), one.begin(), one.end());
        const std::string path = temp.File("stream.mp3");
        testing_support::WriteBytes(path, mp3);
        const testing_support::Pcm reference = testing_support::DecodeReference(path);

        // The count runs on from case to case, so each case is judged by the difference.
        const std::int64_t stretchesBefore = mpeg::ParallelDecodingCountsForTesting().stretches;
        mpeg::SetParallelDecodingForTesting(c.threads, 0);
        std::unique_ptr<mpeg::CodecStream> stream;
        // Rate and channels come from the reference decode, so the mono fixtures need no special
        // case.
        ASSERT_EQ(mpeg::CodecStream::Open(static_cast<std::uint32_t>(reference.rate),
                                          static_cast<std::uint16_t>(reference.channels), &stream),
                  mpeg::CodecStatus::Ok);
        const Bytes pcm = ConvertInBlocks(*stream, mp3, c.block);
        // The stream is destroyed before the testing settings change, so it lives under one
        // setting throughout, and its stretches are counted only once it is gone.
        stream.reset();
        mpeg::SetParallelDecodingForTesting(-1, -1);

        EXPECT_EQ(testing_support::AsSamples(pcm), reference.samples);
        const std::int64_t stretches = mpeg::ParallelDecodingCountsForTesting().stretches - stretchesBefore;
        // Equal samples alone would not show which path ran. These counts prove that the threaded
        // cases were split and that the others were not.
        if (c.threads > 1)
            EXPECT_GE(stretches, 2);
        else
            EXPECT_EQ(stretches, 0);
    }
}

}  // namespace
