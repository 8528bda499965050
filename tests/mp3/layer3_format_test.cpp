// The Layer-3 source format built from a frame header, and the header tables
// and frame lengths of the stream analysis checked against libmpg123's reading
// of the same headers.
#include <gtest/gtest.h>
#include <mpg123.h>

#include <cstring>
#include <vector>

#include "mp3/estimates.h"
#include "mp3/layer3_format.h"
#include "mpeg/frame_header.h"

namespace {

struct FormatRow {
    BYTE header[4];
    bool accepted;
    WORD channels;
    DWORD samplesPerSec;
    DWORD avgBytesPerSec;
    DWORD flags;
};

TEST(BuildMp3WaveFormat, HeaderRows) {
    const FormatRow rows[] = {
        {{0xFF, 0xFB, 0x90, 0x64}, true, 2, 44100, 16000, 2},  // MPEG-1 Layer III 128k, no CRC
        {{0xFF, 0xFA, 0x92, 0x64}, true, 2, 44100, 16000, 1},  // CRC and padding bit: flag from CRC
        {{0xFF, 0xFB, 0x92, 0x64}, true, 2, 44100, 16000, 2},  // padding bit alone changes nothing
        {{0xFF, 0xF3, 0xA8, 0xC4}, true, 1, 16000, 12000, 2},  // MPEG-2 Layer III 96k mono
        {{0xFF, 0xE3, 0x18, 0xC0}, true, 1, 8000, 1000, 2},    // MPEG-2.5 Layer III 8k mono
        {{0xFF, 0xFD, 0x74, 0x44}, true, 2, 48000, 14000, 2},  // MPEG-1 Layer II 112k
        {{0xFF, 0xFF, 0xE0, 0xC0}, true, 1, 44100, 56000, 2},  // MPEG-1 Layer I 448k mono
        {{0xFF, 0xFB, 0x9C, 0x64}, true, 2, 0, 16000, 2},      // reserved sampling rate: 0
        {{0xFF, 0xFB, 0x90, 0x84}, true, 2, 44100, 16000, 2},  // dual channel
        {{0xFF, 0xFB, 0x00, 0x64}, false, 0, 0, 0, 0},         // free format
        {{0xFF, 0xFB, 0xF0, 0x64}, false, 0, 0, 0, 0},         // bit-rate index 15
        {{0xFF, 0xF9, 0x90, 0x6C}, false, 0, 0, 0, 0},         // reserved layer
        {{0xFF, 0xEB, 0x90, 0x64}, false, 0, 0, 0, 0},         // reserved version
    };
    for (const FormatRow& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << int{row.header[0]} << ' ' << int{row.header[1]} << ' '
                                        << int{row.header[2]} << ' ' << int{row.header[3]});
        MPEGLAYER3WAVEFORMAT format;
        std::memset(&format, 0xCD, sizeof format);
        ASSERT_EQ(mp3wave::BuildMp3WaveFormat(row.header, &format), row.accepted);
        if (!row.accepted) continue;
        EXPECT_EQ(format.wfx.wFormatTag, 85);
        EXPECT_EQ(format.wfx.nChannels, row.channels);
        EXPECT_EQ(format.wfx.nSamplesPerSec, row.samplesPerSec);
        EXPECT_EQ(format.wfx.nAvgBytesPerSec, row.avgBytesPerSec);
        EXPECT_EQ(format.wfx.nBlockAlign, 1);
        EXPECT_EQ(format.wfx.wBitsPerSample, 0);
        EXPECT_EQ(format.wfx.cbSize, 12);
        EXPECT_EQ(format.wID, 1);
        EXPECT_EQ(format.fdwFlags, row.flags);
        EXPECT_EQ(format.nBlockSize, 182);
        EXPECT_EQ(format.nFramesPerBlock, 1);
        EXPECT_EQ(format.nCodecDelay, 1460);
    }
}

// What libmpg123 reads from a stream of identical frames with the given header.
struct Mpg123View {
    bool ok = false;
    int kbps = 0;
    long rate = 0;
    int channels = 0;
};

Mpg123View ReadWithLibmpg123(std::uint32_t bigEndianHeader, std::size_t frameLength) {
    std::vector<unsigned char> stream;
    for (int i = 0; i < 4; ++i) {
        const std::size_t at = stream.size();
        stream.resize(at + frameLength, 0);
        for (int b = 0; b < 4; ++b) stream[at + b] = static_cast<unsigned char>(bigEndianHeader >> (24 - 8 * b));
    }
    Mpg123View view;
    mpg123_handle* mh = mpg123_new(nullptr, nullptr);
    if (mh == nullptr) return view;
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_open_feed(mh);
    mpg123_feed(mh, stream.data(), stream.size());
    off_t frame = 0;
    unsigned char* audio = nullptr;
    size_t bytes = 0;
    mpg123_frameinfo info{};
    if (mpg123_decode_frame(mh, &frame, &audio, &bytes) == MPG123_NEW_FORMAT && mpg123_info(mh, &info) == MPG123_OK) {
        view.ok = true;
        view.kbps = info.bitrate;
        view.rate = info.rate;
        view.channels = info.mode == MPG123_M_MONO ? 1 : 2;
    }
    mpg123_delete(mh);
    return view;
}

// Every valid version, layer, bit-rate and sampling-rate index: the format and
// the estimates' header test give the bit rate and sample rate that libmpg123
// finds. The frames are laid out with mpeg::FrameLength, so a wrong length or
// table entry also keeps libmpg123 from finding them.
TEST(HeaderTables, AgreeWithLibmpg123) {
    for (std::uint32_t versionId : {3u, 2u, 0u})
        for (std::uint32_t layer : {3u, 2u, 1u})
            for (std::uint32_t bitRate = 1; bitRate < 15; ++bitRate)
                for (std::uint32_t sampleRate = 0; sampleRate < 3; ++sampleRate)
                    for (std::uint32_t mode : {0u, 3u}) {
                        const std::uint32_t h = 0xFFE10000u | (versionId << 19) | (layer << 17) | (bitRate << 12) |
                                                (sampleRate << 10) | (mode << 6);
                        SCOPED_TRACE(testing::Message() << std::hex << h);
                        const std::uint8_t bytes[4] = {std::uint8_t(h >> 24), std::uint8_t(h >> 16),
                                                       std::uint8_t(h >> 8), std::uint8_t(h)};
                        mp3wave::FrameHeaderInfo info{};
                        ASSERT_TRUE(mp3wave::DecodeFrameHeader(bytes, &info));
                        MPEGLAYER3WAVEFORMAT format{};
                        ASSERT_TRUE(mp3wave::BuildMp3WaveFormat(bytes, &format));
                        EXPECT_EQ(format.wfx.nAvgBytesPerSec, info.kbps * 1000 / 8);
                        EXPECT_EQ(format.wfx.nSamplesPerSec, info.sampleRate);

                        const std::size_t length = mp3wave::mpeg::FrameLength(bytes);
                        const Mpg123View view = ReadWithLibmpg123(h, length);
                        ASSERT_TRUE(view.ok);
                        EXPECT_EQ(static_cast<DWORD>(view.kbps), info.kbps);
                        EXPECT_EQ(static_cast<DWORD>(view.rate), info.sampleRate);
                        EXPECT_EQ(view.channels, format.wfx.nChannels);
                    }
}

}  // namespace
