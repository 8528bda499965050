// The MPEG audio decoder driver through the codec manager's calls: details and
// format tags, suggestions, the formats it accepts, and conversions whose PCM
// must not depend on how the caller cuts its blocks.
#include <gtest/gtest.h>

#include <cstring>

#include "support/live_objects_test.h"
#include "support/test_support.h"
#include "winapi/acm.h"
#include "winapi/acm_drivers.h"

namespace {

using testing_support::Bytes;
using testing_support::DataPath;
using testing_support::ReadBytes;

// Runs MP3 files through the decoder driver by way of the codec manager and compares the PCM with
// a reference decoding. Mp3 and Pcm build the two formats, and the MpegDecoder fixture opens the
// first listed driver and closes it after the test. Most of the work is in Decode, which plays the
// part of a caller: it fills one prepared header again and again, keeps the bytes the driver left
// unused, and collects the samples. The tests vary block size, destination size, END flags and
// output format, and expect the samples to stay the same or to change in a known way.
MPEGLAYER3WAVEFORMAT Mp3(WORD channels, DWORD rate) {
    MPEGLAYER3WAVEFORMAT f{};
    f.wfx = {WAVE_FORMAT_MPEGLAYER3, channels, rate, 16000, 1, 0, 12};
    f.wID = 1;
    f.fdwFlags = 2;
    f.nBlockSize = 182;
    f.nFramesPerBlock = 1;
    f.nCodecDelay = 1460;
    return f;
}

// The derived fields follow from 16-bit samples: stereo at 44100 Hz gives 4 bytes per sample frame
// and 176400 bytes per second, mono at 8000 Hz gives 2 and 16000.
WAVEFORMATEX Pcm(WORD channels, DWORD rate) {
    return {WAVE_FORMAT_PCM, channels, rate, rate * channels * 2, WORD(channels * 2), 16, 0};
}

// The callback stores the first ID and answers FALSE to end the enumeration there. With no driver
// enabled it is never called and the result stays null.
HACMDRIVERID FirstDriver() {
    HACMDRIVERID id = nullptr;
    acmDriverEnum(
        [](HACMDRIVERID found, DWORD_PTR into, DWORD) -> BOOL {
            *reinterpret_cast<HACMDRIVERID*>(into) = found;
            return FALSE;
        },
        reinterpret_cast<DWORD_PTR>(&id), 0);
    return id;
}

class MpegDecoder : public testing_support::LiveObjectsTest {
protected:
    void SetUp() override {
        LiveObjectsTest::SetUp();
        // Sets the list up afresh, so that the first driver does not depend on what ran earlier in
        // the process.
        winapi::RestoreDefaultAcmDrivers();
        ASSERT_EQ(acmDriverOpen(&driver_, FirstDriver(), 0), MMSYSERR_NOERROR);
    }
    void TearDown() override {
        // The manager refuses to close a driver handle with open streams, so this also fails when
        // a test has left a stream behind.
        EXPECT_EQ(acmDriverClose(driver_, 0), MMSYSERR_NOERROR);
        LiveObjectsTest::TearDown();
    }

    struct Decoded {
        std::vector<std::int16_t> samples;
        // Counts finished calls; Decode also uses it to place the extra END flags.
        std::size_t calls = 0;
        bool overrun = false;  // a byte past cbDstLength was written
        // The most source bytes left unused after any one call, which shows whether the driver
        // keeps up with its input.
        DWORD largestCarry = 0;
    };

    // Feeds `file` through a stream as the codec manager's callers do: blocks of
    // up to `block` new bytes behind the bytes left unused, END with the last.
    // `endEvery` also sends END with every n-th block. Destination of `room`
    // bytes (0: what acmStreamSize gives for the block).
    Decoded Decode(const Bytes& file, DWORD block, DWORD room = 0, const WAVEFORMATEX& out = Pcm(2, 44100),
                   std::size_t endEvery = 0) {
        Decoded result;
        // The source is announced with the channels and rate of the output, whatever the file
        // itself holds. Some tests rely on that difference.
        MPEGLAYER3WAVEFORMAT source = Mp3(out.nChannels, out.nSamplesPerSec);
        WAVEFORMATEX pcm = out;
        HACMSTREAM stream = nullptr;
        EXPECT_EQ(acmStreamOpen(&stream, driver_, &source.wfx, &pcm, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME),
                  MMSYSERR_NOERROR);
        if (stream == nullptr) return result;
        const DWORD capacity = block + 65536;  // new bytes plus what is carried
        if (room == 0) {
            // Asks for the size of a full buffer rather than one block, because a call may get
            // carried bytes on top of the new ones.
            EXPECT_EQ(acmStreamSize(stream, capacity, &room, ACM_STREAMSIZEF_SOURCE), MMSYSERR_NOERROR);
        }
        Bytes source_block(capacity);
        Bytes output(room + 16, 0xA5);  // 16 guard bytes
        ACMSTREAMHEADER header{};
        header.cbStruct = sizeof header;
        header.pbSrc = source_block.data();
        // Prepared once with the largest length that can occur; the loop then sets shorter ones,
        // which a prepared header allows.
        header.cbSrcLength = capacity;
        header.pbDst = output.data();
        header.cbDstLength = room;
        EXPECT_EQ(acmStreamPrepareHeader(stream, &header, 0), MMSYSERR_NOERROR);

        std::size_t next = 0;
        DWORD held = 0;
        for (;;) {
            // A file of 10000 bytes in blocks of 4096 is fed as 4096, 4096 and 1808 bytes. After
            // that fresh is 0 and the calls go on with the carried bytes alone.
            const DWORD fresh = static_cast<DWORD>(std::min<std::size_t>(block, file.size() - next));
            // Checked before the copy below, which would otherwise run past source_block, and it
            // ends the loop if the driver stops using its input.
            if (held + fresh > capacity) {
                ADD_FAILURE() << "the driver leaves more and more bytes unused";
                break;
            }
            std::memcpy(source_block.data() + held, file.data() + next, fresh);
            next += fresh;
            header.cbSrcLength = held + fresh;
            // Stays true for the extra calls after the end of the file, so these carry END as
            // well.
            const bool last = next == file.size();
            // The count is taken before this call: with endEvery at 3, END goes with calls 2, 5, 8
            // and so on, counted from 0.
            const bool end = last || (endEvery != 0 && result.calls % endEvery == endEvery - 1);
            // Cleared so that counts from the previous call cannot pass for results of this one.
            header.cbSrcLengthUsed = header.cbDstLengthUsed = 0;
            EXPECT_EQ(acmStreamConvert(stream, &header, end ? ACM_STREAMCONVERTF_END : ACM_STREAMCONVERTF_BLOCKALIGN),
                      MMSYSERR_NOERROR);
            EXPECT_TRUE(header.fdwStatus & ACMSTREAMHEADER_STATUSF_DONE);
            ++result.calls;
            // Output has to come in whole sample frames, 4 bytes for stereo and 2 for mono, or the
            // channels would swap places in the next block.
            EXPECT_EQ(header.cbDstLengthUsed % pcm.nBlockAlign, 0u);
            const auto* s = reinterpret_cast<const std::int16_t*>(output.data());
            result.samples.insert(result.samples.end(), s, s + header.cbDstLengthUsed / 2);
            // What the driver did not use is offered again at the front of the next block. The
            // move uses memmove because the two ranges can overlap.
            held = header.cbSrcLength - header.cbSrcLengthUsed;
            result.largestCarry = std::max(result.largestCarry, held);
            if (header.cbSrcLengthUsed > 0)
                std::memmove(source_block.data(), source_block.data() + header.cbSrcLengthUsed, held);
            // Using up the source is not enough to stop, as a small destination may leave decoded
            // samples waiting in the driver. One call has to come back with nothing carried and
            // nothing written.
            if (last && held == 0 && header.cbDstLengthUsed == 0) break;
        }
        // The guard bytes start at room, the first byte the driver was not given. They are checked
        // once here, as nothing in the loop resets them.
        for (std::size_t i = room; i < output.size(); ++i) result.overrun |= output[i] != 0xA5;
        // Back to the prepared length, since the loop has left the length of the last block in the
        // header.
        header.cbSrcLength = capacity;
        EXPECT_EQ(acmStreamUnprepareHeader(stream, &header, 0), MMSYSERR_NOERROR);
        EXPECT_EQ(acmStreamClose(stream, 0), MMSYSERR_NOERROR);
        return result;
    }

    HACMDRIVER driver_ = nullptr;
};

TEST_F(MpegDecoder, DetailsAndFormatTags) {
    ACMDRIVERDETAILSA details{};
    details.cbStruct = sizeof details;
    ASSERT_EQ(acmDriverDetailsA(FirstDriver(), &details, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(details.fdwSupport, ACMDRIVERDETAILS_SUPPORTF_CODEC);
    EXPECT_EQ(details.cFormatTags, 2u);
    EXPECT_STRNE(details.szLongName, "");
    EXPECT_STRNE(details.szLongName, "Creative MP3 CODEC");

    std::vector<DWORD> tags;
    ACMFORMATTAGDETAILSA tag{};
    tag.cbStruct = sizeof tag;
    ASSERT_EQ(acmFormatTagEnumA(
                  driver_, &tag,
                  [](HACMDRIVERID, LPACMFORMATTAGDETAILSA t, DWORD_PTR into, DWORD) -> BOOL {
                      reinterpret_cast<std::vector<DWORD>*>(into)->push_back(t->dwFormatTag);
                      return TRUE;
                  },
                  reinterpret_cast<DWORD_PTR>(&tags), 0),
              MMSYSERR_NOERROR);
    // The order counts too: PCM comes before MP3.
    EXPECT_EQ(tags, (std::vector<DWORD>{WAVE_FORMAT_PCM, WAVE_FORMAT_MPEGLAYER3}));

    DWORD largest = 0;
    ASSERT_EQ(acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &largest), MMSYSERR_NOERROR);
    // The MP3 format is the longer of the two, with 12 bytes behind the common WAVEFORMATEX part.
    EXPECT_EQ(largest, sizeof(MPEGLAYER3WAVEFORMAT));
}

TEST_F(MpegDecoder, SuggestsSixteenBitPcmAtTheSourcesRateAndChannels) {
    struct Case {
        WORD channels;
        DWORD rate;
        DWORD flags;
        // Of these fields just the ones named by the flags are requests; the driver has to fill in
        // the rest.
        WAVEFORMATEX asked;
        MMRESULT result;
        WAVEFORMATEX expected;
    };
    const DWORD tag = ACM_FORMATSUGGESTF_WFORMATTAG;
    // The first five cases succeed: the source's own values are taken over unless a flag asks for
    // another channel count or rate, as with 32000 Hz turned into 44100. The other five ask for
    // MP3 output, 8 bits or 44000 Hz, or have a source with three channels or 44000 Hz.
    const Case cases[] = {
        {2, 44100, tag, {WAVE_FORMAT_PCM, 0, 0, 0, 0, 0, 0}, MMSYSERR_NOERROR, Pcm(2, 44100)},
        {1, 22050, tag, {WAVE_FORMAT_PCM, 0, 0, 0, 0, 0, 0}, MMSYSERR_NOERROR, Pcm(1, 22050)},
        {1, 8000, 0, {}, MMSYSERR_NOERROR, Pcm(1, 8000)},
        {2,
         48000,
         tag | ACM_FORMATSUGGESTF_NCHANNELS,
         {WAVE_FORMAT_PCM, 1, 0, 0, 0, 0, 0},
         MMSYSERR_NOERROR,
         Pcm(1, 48000)},
        {1, 32000, ACM_FORMATSUGGESTF_NSAMPLESPERSEC, {0, 0, 44100, 0, 0, 0, 0}, MMSYSERR_NOERROR, Pcm(1, 44100)},
        {2, 44100, tag, {WAVE_FORMAT_MPEGLAYER3, 0, 0, 0, 0, 0, 0}, ACMERR_NOTPOSSIBLE, {}},
        {2, 44100, ACM_FORMATSUGGESTF_WBITSPERSAMPLE, {WAVE_FORMAT_PCM, 0, 0, 0, 0, 8, 0}, ACMERR_NOTPOSSIBLE, {}},
        {2, 44100, ACM_FORMATSUGGESTF_NSAMPLESPERSEC, {0, 0, 44000, 0, 0, 0, 0}, ACMERR_NOTPOSSIBLE, {}},
        {3, 44100, tag, {WAVE_FORMAT_PCM, 0, 0, 0, 0, 0, 0}, ACMERR_NOTPOSSIBLE, {}},
        {2, 44000, tag, {WAVE_FORMAT_PCM, 0, 0, 0, 0, 0, 0}, ACMERR_NOTPOSSIBLE, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " ch, " + std::to_string(c.rate) + " Hz, flags " +
                     std::to_string(c.flags));
        MPEGLAYER3WAVEFORMAT source = Mp3(c.channels, c.rate);
        // A copy, because the call writes its suggestion over the request.
        WAVEFORMATEX out = c.asked;
        ASSERT_EQ(acmFormatSuggest(driver_, &source.wfx, &out, sizeof out, c.flags), c.result);
        if (c.result != MMSYSERR_NOERROR) continue;
        // Compares the whole record, so the derived fields count as well: mono at 48000 Hz needs 2
        // bytes per frame and 96000 bytes per second.
        EXPECT_EQ(std::memcmp(&out, &c.expected, sizeof out), 0);
    }
    // Held in the longer MP3 structure although the tag says PCM. The driver has to go by the tag
    // and refuse it.
    MPEGLAYER3WAVEFORMAT pcmSource{};
    pcmSource.wfx = Pcm(2, 44100);
    WAVEFORMATEX out{WAVE_FORMAT_PCM, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(acmFormatSuggest(driver_, &pcmSource.wfx, &out, sizeof out, 0), ACMERR_NOTPOSSIBLE);
}

TEST_F(MpegDecoder, AcceptsOnlyConsistentSixteenBitPcm) {
    MPEGLAYER3WAVEFORMAT source = Mp3(2, 44100);
    WAVEFORMATEX badAlign = Pcm(2, 44100);
    // Stereo with 16 bits needs 4 bytes per frame, so 2 contradicts the other fields. The formats
    // below likewise differ from a good one in one respect each.
    badAlign.nBlockAlign = 2;
    WAVEFORMATEX eightBit = Pcm(2, 44100);
    eightBit.wBitsPerSample = 8;
    // Its fields agree with each other; 44000 Hz is refused because it is not one of the MPEG
    // rates.
    WAVEFORMATEX badRate = Pcm(2, 44000);
    WAVEFORMATEX notPcm = Pcm(2, 44100);
    notPcm.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    for (WAVEFORMATEX pcm : {badAlign, eightBit, badRate, notPcm})
        EXPECT_EQ(acmStreamOpen(nullptr, driver_, &source.wfx, &pcm, nullptr, 0, 0, ACM_STREAMOPENF_QUERY),
                  ACMERR_NOTPOSSIBLE);
    // The same good format is accepted further down without a filter, so the filter alone causes
    // the refusal.
    WAVEFILTER filter{};
    WAVEFORMATEX good = Pcm(2, 44100);
    EXPECT_EQ(acmStreamOpen(nullptr, driver_, &source.wfx, &good, &filter, 0, 0, ACM_STREAMOPENF_QUERY),
              ACMERR_NOTPOSSIBLE);
    // Any of the MPEG rates and either channel count, whatever the source says.
    for (WAVEFORMATEX pcm : {Pcm(2, 44100), Pcm(1, 8000), Pcm(2, 48000), Pcm(1, 11025)})
        EXPECT_EQ(acmStreamOpen(nullptr, driver_, &source.wfx, &pcm, nullptr, 0, 0, ACM_STREAMOPENF_QUERY),
                  MMSYSERR_NOERROR);
    // Queries must not leave a stream behind, not even the successful ones.
    EXPECT_EQ(winapi::LiveCount(winapi::LiveKind::Stream), 0);
}

TEST_F(MpegDecoder, SamePcmWhateverTheBlockBoundaries) {
    for (const char* name : {"cbr128_tagged.mp3", "vbr_mpeg2_mono.mp3"}) {
        const auto reference = testing_support::DecodeReference(DataPath(name));
        const Bytes file = ReadBytes(DataPath(name));
        // With the file's own channels and rate nothing is mixed or resampled, which is what makes
        // an exact comparison possible.
        const WAVEFORMATEX out = Pcm(WORD(reference.channels), DWORD(reference.rate));
        // Blocks of one byte cut the file at every possible position, including inside frame
        // headers; the largest holds many frames at once.
        for (DWORD block : {1u, 7u, 417u, 4096u, 65536u}) {
            SCOPED_TRACE(std::string(name) + ", blocks of " + std::to_string(block));
            const auto decoded = Decode(file, block, 0, out);
            EXPECT_FALSE(decoded.overrun);
            EXPECT_EQ(decoded.samples.size(), reference.samples.size());
            EXPECT_TRUE(decoded.samples == reference.samples);
            // Unused bytes stay within a few frames.
            EXPECT_LT(decoded.largestCarry, 8192u + block);
        }
    }
}

TEST_F(MpegDecoder, EndFlushesAndDecodingGoesOnAfterIt) {
    // END with every third block, in the middle of the file: nothing is lost or doubled.
    const auto reference = testing_support::DecodeReference(DataPath("cbr128_tagged.mp3"));
    // Each END tells the decoder to finish what it has, although more data follows. The samples
    // must still match a decoding without such breaks.
    const auto decoded = Decode(ReadBytes(DataPath("cbr128_tagged.mp3")), 4096, 0, Pcm(2, 44100), 3);
    EXPECT_TRUE(decoded.samples == reference.samples);

    // A block converted twice, first without and then with END, as the pipeline
    // does after a call without output: its bytes reach the decoder once.
    MPEGLAYER3WAVEFORMAT source = Mp3(2, 44100);
    WAVEFORMATEX pcm = Pcm(2, 44100);
    HACMSTREAM stream = nullptr;
    ASSERT_EQ(acmStreamOpen(&stream, driver_, &source.wfx, &pcm, nullptr, 0, 0, 0), MMSYSERR_NOERROR);
    Bytes file = ReadBytes(DataPath("cbr128_tagged.mp3"));
    // 4 MiB hold about 23 seconds of 16-bit stereo at 44100 Hz, so the rest of the file can be
    // converted in a single call.
    Bytes out(4 << 20);
    ACMSTREAMHEADER header{};
    header.cbStruct = sizeof header;
    header.pbSrc = file.data();
    // Prepared with the whole file, as the lengths used later must not exceed the prepared one.
    header.cbSrcLength = DWORD(file.size());
    header.pbDst = out.data();
    header.cbDstLength = DWORD(out.size());
    ASSERT_EQ(acmStreamPrepareHeader(stream, &header, 0), MMSYSERR_NOERROR);
    header.cbSrcLength = 300;  // the ID3 tag and the start of the first frame: no PCM yet
    ASSERT_EQ(acmStreamConvert(stream, &header, ACM_STREAMCONVERTF_BLOCKALIGN), MMSYSERR_NOERROR);
    EXPECT_EQ(header.cbDstLengthUsed, 0u);
    // Without END the driver reports the bytes as unused, so they still belong to the caller, who
    // offers them again.
    EXPECT_EQ(header.cbSrcLengthUsed, 0u);
    // The same 300 bytes again. With END they are all taken, although there is still nothing to
    // put out.
    ASSERT_EQ(acmStreamConvert(stream, &header, ACM_STREAMCONVERTF_END), MMSYSERR_NOERROR);
    EXPECT_EQ(header.cbDstLengthUsed, 0u);
    EXPECT_EQ(header.cbSrcLengthUsed, 300u);
    header.pbSrc = file.data();
    std::vector<std::int16_t> samples;
    // The rest, from byte 300 on, in one block; moved to the front as a caller would.
    std::memmove(file.data(), file.data() + 300, file.size() - 300);
    header.cbSrcLength = DWORD(file.size() - 300);
    ASSERT_EQ(acmStreamConvert(stream, &header, ACM_STREAMCONVERTF_END), MMSYSERR_NOERROR);
    EXPECT_EQ(header.cbSrcLengthUsed, header.cbSrcLength);
    samples = testing_support::AsSamples(Bytes(out.begin(), out.begin() + header.cbDstLengthUsed));
    // The decoder had to remember the first 300 bytes to get the first frame right. Had it also
    // kept them from the call without END, the start would be there twice.
    EXPECT_TRUE(samples == reference.samples);
    // The prepared length, needed again for the unprepare call.
    header.cbSrcLength = DWORD(file.size());
    EXPECT_EQ(acmStreamUnprepareHeader(stream, &header, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(acmStreamClose(stream, 0), MMSYSERR_NOERROR);
}

TEST_F(MpegDecoder, NeverWritesPastTheDestination) {
    const auto reference = testing_support::DecodeReference(DataPath("cbr128_tagged.mp3"));
    const Bytes file = ReadBytes(DataPath("cbr128_tagged.mp3"));
    // 4 bytes hold a single stereo frame. 1002 and 4097 are not multiples of 4, so at most 1000
    // and 4096 bytes of them can be filled.
    for (DWORD room : {4u, 1002u, 4097u}) {
        SCOPED_TRACE(room);
        const auto decoded = Decode(file, 65536, room);
        EXPECT_FALSE(decoded.overrun);
        EXPECT_TRUE(decoded.samples == reference.samples);
    }
}

TEST_F(MpegDecoder, SizeBoundHoldsForTheLeanestStreams) {
    // 16 kbit/s MPEG-2.5 at 8 kHz, decoded to 48 kHz stereo: one call with the
    // size the driver asked for takes the whole file.
    const Bytes file = ReadBytes(DataPath("mpeg25_mono.mp3"));
    // The whole file is one block and the destination size is left to acmStreamSize. Output grows
    // a lot here: six times the rate and twice the channels make twelve samples out of one.
    const auto decoded = Decode(file, DWORD(file.size()), 0, Pcm(2, 48000));
    // No call left a byte unused, so the first one took the entire file.
    EXPECT_EQ(decoded.largestCarry, 0u);
    // 172800 samples, nine tenths of two seconds of stereo at 48000 Hz.
    EXPECT_GT(decoded.samples.size(), 2u * 48000 * 2 * 9 / 10);
}

TEST_F(MpegDecoder, KeepsTheOutputFormatWhenTheSourceChanges) {
    // Mono decoded to stereo: both channels carry the mono signal.
    const auto mono = testing_support::DecodeReference(DataPath("vbr_mpeg2_mono.mp3"));
    // The stream is opened as stereo on both sides while the file's frames are mono, so the driver
    // has to go by the frames.
    const auto stereo = Decode(ReadBytes(DataPath("vbr_mpeg2_mono.mp3")), 4096, 0, Pcm(2, 22050));
    // Twice the samples at the same rate: each mono sample appears once for the left and once for
    // the right channel.
    ASSERT_EQ(stereo.samples.size(), 2 * mono.samples.size());
    bool same = true;
    for (std::size_t i = 0; i < mono.samples.size(); ++i)
        same &= stereo.samples[2 * i] == mono.samples[i] && stereo.samples[2 * i + 1] == mono.samples[i];
    EXPECT_TRUE(same);

    // 44.1 kHz then 48 kHz frames: the second part is resampled to 44.1 kHz.
    const auto first = testing_support::DecodeReference(DataPath("cbr128_plain.mp3"));
    const auto changed = Decode(ReadBytes(DataPath("rate_change.mp3")), 4096, 0, Pcm(2, 44100));
    // This part already has the output rate and must come through sample for sample.
    EXPECT_TRUE(std::equal(first.samples.begin(), first.samples.end(), changed.samples.begin()));
    // Two channels at 44100 Hz make 88200 samples a second, so 5.0 stands for 441000 samples.
    // Frames at 48000 Hz passed on without resampling would make the result too long.
    EXPECT_NEAR(double(changed.samples.size()) / (2 * 44100), 5.0, 0.1);
}

TEST_F(MpegDecoder, DamagedDataIsSkipped) {
    const auto reference = testing_support::DecodeReference(DataPath("damaged.mp3"));
    for (DWORD block : {417u, 65536u}) {
        const auto decoded = Decode(ReadBytes(DataPath("damaged.mp3")), block);
        constexpr std::size_t kTail = 2 * 44100;
        // At least 238140 samples, 2.7 seconds of stereo. This also makes sure that there is a
        // full tail to step back over below.
        ASSERT_GT(decoded.samples.size(), 3u * 44100 * 2 * 9 / 10);
        // Compares the last second alone, aligned at the end, so the two decoders may differ in
        // what they make of the damaged part but must agree again after it.
        EXPECT_TRUE(
            std::equal(reference.samples.end() - kTail, reference.samples.end(), decoded.samples.end() - kTail));
    }
}

}  // namespace
