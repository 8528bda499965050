// The decoder's view of a frame: what ParseFrame takes and refuses, where a
// Layer III frame's main data begins, and the tag frames it recognises.
#include "../../decoder/frame_chain.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

namespace {

using mp3wave::mpeg::FrameInfo;

// Zeros fill the frame up to its size, so bytes a row does not give read as 0. The default of 1441
// is longer than any frame parsed here, so ParseFrame must work out the length from the header and
// not from the bytes available.
std::vector<std::uint8_t> Frame(std::initializer_list<std::uint8_t> start, std::size_t size = 1441) {
    std::vector<std::uint8_t> frame(start);
    frame.resize(size, 0);
    return frame;
}

// The first row: 144 x 128000 / 44100 is 417 bytes, less 4 of header and 32 of side information
// leaves 381. The 9 bits from 0x12 0x80 are 37. In the second row the check word moves the side
// information to byte 6, where 0x55 is 85, and takes 2 more bytes from the main data: 432 - 4 - 2
// - 9 is 417.
TEST(ParseFrame, SizeKindAndMainData) {
    const struct {
        const char* what;
        std::vector<std::uint8_t> frame;
        int version, layer;
        long rate;
        int channels, samples;
        std::size_t size, mainBytes;
        unsigned backstep;
    } rows[] = {
        // main_data_begin: 9 bits in MPEG-1, 8 in MPEG-2 and 2.5.
        {"MPEG-1 Layer III", Frame({0xFF, 0xFB, 0x90, 0x64, 0x12, 0x80}), 3, 3, 44100, 2, 1152, 417, 381, 37},
        {"MPEG-2 mono behind a check word", Frame({0xFF, 0xF2, 0xA8, 0xC4, 0, 0, 0x55, 0xFF}), 2, 3, 16000, 1, 576, 432,
         417, 85},
        {"MPEG-2.5 Layer III", Frame({0xFF, 0xE3, 0x18, 0xC0, 0x07}), 0, 3, 8000, 1, 576, 72, 59, 7},
        {"Layer II: no side information", Frame({0xFF, 0xFD, 0x74, 0x44, 0xFF, 0xFF}), 3, 2, 48000, 2, 1152, 336, 0, 0},
        {"Layer I", Frame({0xFF, 0xFF, 0xE2, 0xC0}), 3, 1, 44100, 1, 384, 488, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        FrameInfo f;
        ASSERT_TRUE(mp3wave::mpeg::ParseFrame(row.frame.data(), row.frame.size(), &f));
        EXPECT_EQ(f.version, row.version);
        EXPECT_EQ(f.layer, row.layer);
        EXPECT_EQ(f.rate, row.rate);
        EXPECT_EQ(f.channels, row.channels);
        EXPECT_EQ(f.samples, row.samples);
        EXPECT_EQ(f.size, row.size);
        EXPECT_EQ(f.mainBytes, row.mainBytes);
        EXPECT_EQ(f.backstep, row.backstep);
    }
}

// Each header differs from the valid FF FB 90 64 in one byte at most, so a refusal has one cause.
// The last two rows keep it whole and shorten only the bytes available: main_data_begin needs 9
// bits after the header, so 5 bytes are one too few.
TEST(ParseFrame, RefusesWhatHasNoFixedLengthOrIsReserved) {
    const struct {
        const char* what;
        std::vector<std::uint8_t> frame;
        std::size_t available;
    } rows[] = {
        {"no sync", Frame({0xFF, 0x7B, 0x90, 0x64}), 1441},
        {"reserved version", Frame({0xFF, 0xEB, 0x90, 0x64}), 1441},
        {"reserved layer", Frame({0xFF, 0xF9, 0x90, 0x64}), 1441},
        {"free format", Frame({0xFF, 0xFB, 0x00, 0x64}), 1441},
        {"forbidden bit rate", Frame({0xFF, 0xFB, 0xF0, 0x64}), 1441},
        {"reserved sampling rate", Frame({0xFF, 0xFB, 0x9C, 0x64}), 1441},
        {"reserved emphasis", Frame({0xFF, 0xFB, 0x90, 0x66}), 1441},
        {"fewer than four bytes", Frame({0xFF, 0xFB, 0x90, 0x64}), 3},
        {"Layer III without main_data_begin", Frame({0xFF, 0xFB, 0x90, 0x64}), 5},
    };
    for (const auto& row : rows) {
        FrameInfo f;
        EXPECT_FALSE(mp3wave::mpeg::ParseFrame(row.frame.data(), row.available, &f)) << row.what;
    }
}

TEST(ReadTagFrame, XingOrInfoAndVbri) {
    // Takes the frame by value, so stereo and mono stay unchanged for the other rows. The bytes
    // must fit in the frame, as it is not enlarged.
    const auto put = [](std::vector<std::uint8_t> frame, std::size_t at, std::initializer_list<std::uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), frame.begin() + static_cast<std::ptrdiff_t>(at));
        return frame;
    };
    // A Xing or Info tag follows the side information: at 4 + 32 = 36 in stereo and 4 + 17 = 21 in
    // mono. The mono frame thus has room for a Xing tag before the VBRI name at 36.
    const auto stereo = Frame({0xFF, 0xFB, 0x90, 0x64}, 417);
    const auto mono = Frame({0xFF, 0xFB, 0x90, 0xC4}, 417);
    const std::optional<std::uint32_t> none;
    // After the name come 4 bytes of flags, whose lowest bit announces the count, then the count
    // itself: 0x03E8 is 1000. That count ends at byte 48, so with 47 given the tag is still
    // recognised but has no count.
    const struct {
        const char* what;
        std::vector<std::uint8_t> frame;
        std::size_t available;
        bool xing, vbri;
        std::optional<std::uint32_t> frames;
    } rows[] = {
        {"Xing with a count", put(stereo, 36, {'X', 'i', 'n', 'g', 0, 0, 0, 1, 0, 0, 3, 0xE8}), 417, true, false, 1000},
        {"Info without one", put(stereo, 36, {'I', 'n', 'f', 'o', 0, 0, 0, 0}), 417, true, false, none},
        {"behind a check word", put(stereo, 38, {'I', 'n', 'f', 'o', 0, 0, 0, 1, 0, 0, 0, 9}), 417, true, false, 9},
        {"the count past the bytes given", put(stereo, 36, {'X', 'i', 'n', 'g', 0, 0, 0, 1, 0, 0, 3, 0xE8}), 47, true,
         false, none},
        {"VBRI", put(stereo, 36, {'V', 'B', 'R', 'I'}), 40, false, true, none},
        {"Xing and VBRI", put(put(mono, 21, {'X', 'i', 'n', 'g', 0, 0, 0, 0}), 36, {'V', 'B', 'R', 'I'}), 417, true,
         true, none},
        {"neither", stereo, 417, false, false, none},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        FrameInfo f;
        // Must succeed with 40 or 47 bytes of a 417-byte frame too, as parsing needs only its
        // start.
        ASSERT_TRUE(mp3wave::mpeg::ParseFrame(row.frame.data(), row.available, &f));
        const auto tag = mp3wave::mpeg::ReadTagFrame(row.frame.data(), row.available, f);
        EXPECT_EQ(tag.xing, row.xing);
        EXPECT_EQ(tag.vbri, row.vbri);
        // An absent count is an empty optional, which differs from a count of 0.
        EXPECT_EQ(tag.frames, row.frames);
    }
}

}  // namespace
