// Real MP3 files through ConvertMP3FileIntoWave and the installed MPEG audio
// decoder: the WAVE layout, an independent reader, and the PCM against
// libmpg123's decode of the whole file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "acm/pipeline.h"
#include "acm/probe.h"
#include "mp3wave.h"
#include "platform.h"
#include "support/live_objects_test.h"
#include "support/test_control.h"
#include "support/test_support.h"

namespace {

using mp3wave::ConvertMP3FileIntoWave;
using testing_support::Bytes;
using testing_support::DataPath;
using testing_support::ReadBytes;
using testing_support::TempDir;

struct Converted {
    testing_support::WaveFile wave;
    WAVEFORMATEX format{};
    std::vector<std::int16_t> samples;
};

class ConvertFiles : public testing_support::LiveObjectsTest {
protected:
    Converted Convert(const std::string& source, const std::string& name = "out.wav") {
        Converted result;
        const std::string output = dir_.File(name);
        const StatusCode status = ConvertMP3FileIntoWave(source.c_str(), output.c_str(),
                                                         testing_support::DefaultControl());
        EXPECT_EQ(status, MP3WAVE_OK) << source;
        if (status != MP3WAVE_OK) return result;
        result.wave = testing_support::ParseWave(ReadBytes(output));
        EXPECT_TRUE(result.wave.valid) << result.wave.error;
        const auto* fmt = result.wave.Find("fmt ");
        const auto* data = result.wave.Find("data");
        if (fmt == nullptr || data == nullptr || fmt->body.size() < sizeof(WAVEFORMATEX)) {
            ADD_FAILURE() << "no fmt or data chunk";
            return result;
        }
        std::memcpy(&result.format, fmt->body.data(), sizeof result.format);
        result.samples = testing_support::AsSamples(data->body);
        return result;
    }

    TempDir dir_;
};

TEST_F(ConvertFiles, PcmIsLibmpg123sDecodeOfTheWholeFile) {
    const char* files[] = {"cbr128_tagged.mp3", "cbr128_plain.mp3", "vbr_mpeg2_mono.mp3", "mpeg25_mono.mp3",
                           "layer2_48k.mp2"};
    for (const char* name : files) {
        SCOPED_TRACE(name);
        const auto reference = testing_support::DecodeReference(DataPath(name));
        const auto out = Convert(DataPath(name));
        // The codec-manager layout: "fmt " of the largest format size, "fact" 0, "data".
        ASSERT_EQ(out.wave.chunks.size(), 3u);
        EXPECT_EQ(out.wave.chunks[0].id, "fmt ");
        EXPECT_EQ(out.wave.chunks[0].size, sizeof(MPEGLAYER3WAVEFORMAT));
        EXPECT_EQ(out.wave.chunks[1].id, "fact");
        EXPECT_EQ(out.wave.chunks[1].body, Bytes(4, 0));
        EXPECT_EQ(out.wave.chunks[2].id, "data");
        EXPECT_EQ(out.format.wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(out.format.wBitsPerSample, 16);
        EXPECT_EQ(out.format.nSamplesPerSec, DWORD(reference.rate));
        EXPECT_EQ(out.format.nChannels, reference.channels);
        EXPECT_EQ(out.format.nBlockAlign, reference.channels * 2);
        EXPECT_EQ(out.format.nAvgBytesPerSec, DWORD(reference.rate * reference.channels * 2));
        EXPECT_EQ(out.samples.size(), reference.samples.size());
        EXPECT_TRUE(out.samples == reference.samples) << "PCM differs from the reference decode";
    }
}

TEST_F(ConvertFiles, GaplessWhereTheTagSaysSo) {
    // 3 s at 44.1 kHz: the tag frame gives no silence and delay and padding are gone.
    const auto tagged = Convert(DataPath("cbr128_tagged.mp3"));
    EXPECT_EQ(tagged.samples.size(), 3u * 44100 * 2);
    const auto plain = Convert(DataPath("cbr128_plain.mp3"));
    EXPECT_GT(plain.samples.size(), tagged.samples.size());
}

TEST_F(ConvertFiles, IndependentReadersAcceptTheOutput) {
    const std::string output = dir_.File("sample.wav");
    ASSERT_EQ(ConvertMP3FileIntoWave(DataPath("vbr_mpeg2_mono.mp3").c_str(), output.c_str(),
                                     testing_support::DefaultControl()),
              MP3WAVE_OK);
    const std::string command =
        "python3 -c \"import wave,sys; w=wave.open(sys.argv[1]); "
        "print(w.getnchannels(), w.getframerate(), w.getsampwidth(), w.getnframes())\" " +
        output;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[128] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    const int rc = pclose(pipe);
    ASSERT_TRUE(read);
    EXPECT_EQ(rc, 0);
    EXPECT_STREQ(line, "1 22050 2 44100\n");
    const std::string sox = "sox --i -r " + output + " 2>/dev/null | grep -qx 22050";
    EXPECT_EQ(std::system(sox.c_str()), 0) << "sox does not read the output";
}

TEST_F(ConvertFiles, RateChangeKeepsTheFirstFormat) {
    // 3 s at 44.1 kHz, then 2 s at 48 kHz that come out resampled to 44.1 kHz.
    const auto reference = testing_support::DecodeReference(DataPath("cbr128_plain.mp3"));
    const auto out = Convert(DataPath("rate_change.mp3"));
    EXPECT_EQ(out.format.nSamplesPerSec, 44100u);
    EXPECT_EQ(out.format.nChannels, 2);
    ASSERT_GT(out.samples.size(), reference.samples.size());
    EXPECT_TRUE(std::equal(reference.samples.begin(), reference.samples.end(), out.samples.begin()));
    const double seconds = double(out.samples.size()) / (2 * 44100);
    EXPECT_NEAR(seconds, 5.0, 0.1);
}

TEST_F(ConvertFiles, DamagedDataIsSkipped) {
    // 3000 bytes of noise in the middle: decoding resumes on the next frames,
    // which come out as the reference has them.
    const auto reference = testing_support::DecodeReference(DataPath("damaged.mp3"));
    const auto out = Convert(DataPath("damaged.mp3"));
    EXPECT_GT(out.samples.size(), 3u * 44100 * 2 * 9 / 10);
    constexpr std::size_t kTail = 2 * 44100;  // the last second
    ASSERT_GT(out.samples.size(), kTail);
    ASSERT_GT(reference.samples.size(), kTail);
    EXPECT_TRUE(std::equal(reference.samples.end() - kTail, reference.samples.end(), out.samples.end() - kTail));
}

TEST_F(ConvertFiles, LargeTagIsDecodedPastWithoutRepeats) {
    // A 100 kB ID3v2 tag fills the first block, which gives no PCM and is
    // converted again with END: nothing of it may reach the decoder twice.
    Bytes file = {'I', 'D', '3', 3, 0, 0};
    const std::uint32_t body = 100000;
    file.push_back((body >> 21) & 0x7F);
    file.push_back((body >> 14) & 0x7F);
    file.push_back((body >> 7) & 0x7F);
    file.push_back(body & 0x7F);
    // A file without a tag of its own, so that the frame search skips just one tag.
    const Bytes mp3 = ReadBytes(DataPath("cbr128_plain.mp3"));
    // The tag's body holds MPEG frames beyond the first block, as a picture or
    // an embedded file might: a decoder that lost its place in the tag plays them.
    Bytes tag(body, 0);
    std::copy(mp3.begin() + 10000, mp3.begin() + 30000, tag.begin() + 70000);
    file.insert(file.end(), tag.begin(), tag.end());
    file.insert(file.end(), mp3.begin(), mp3.end());
    const std::string path = dir_.File("big_tag.mp3");
    testing_support::WriteBytes(path, file);

    const auto reference = testing_support::DecodeReference(DataPath("cbr128_plain.mp3"));
    const auto out = Convert(path);
    EXPECT_EQ(out.samples.size(), reference.samples.size());
    EXPECT_TRUE(out.samples == reference.samples);
}

TEST_F(ConvertFiles, ProbeAnswersForRealFiles) {
    EXPECT_EQ(mp3wave::IsConversionPossible(DataPath("cbr128_tagged.mp3").c_str()), 1);
    EXPECT_EQ(mp3wave::IsConversionPossible(DataPath("layer2_48k.mp2").c_str()), 1);
    EXPECT_EQ(mp3wave::IsConversionPossible(DataPath("make_fixtures.sh").c_str()), 0);
    // Nothing of the probe stays open: the file converts at once.
    Convert(DataPath("cbr128_tagged.mp3"));
    EXPECT_EQ(IsMP3CodecFound(), 1);
}

}  // namespace
