// The library's reading of the bytes around the frames: the ID3v2 tag header,
// read 7 bits a size byte or with the bytes whole, and the length tag of a
// first frame.
#include "mp3/frame_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Runs two byte readers on hand-made input. The first table gives the same ten ID3v2 bytes to both
// length functions: size bytes 2, 1 make 2 * 128 + 1 + 10 = 267, and the footer flag adds 10. The
// two part where a size byte has its top bit set: one returns 0, the other counts 0x80 as 128 and
// returns 138. The second table passes frames built by TagFrame to ReadLengthTag.
TEST(Id3v2TagLength, SevenBitsAByteOrTheBytesWhole) {
    const struct {
        const char* what;
        std::uint8_t head[10];
        std::uint32_t sevenBits, whole;
    } rows[] = {
        {"size 2,1", {'I', 'D', '3', 3, 0, 0, 0, 0, 2, 1}, 267, 267},
        {"footer", {'I', 'D', '3', 4, 0, 0x10, 0, 0, 2, 1}, 277, 277},
        {"largest 7-bit size", {'I', 'D', '3', 4, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F}, 268435465, 268435465},
        {"a top bit set: no tag, or a carry", {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0x80}, 0, 138},
        {"every bit set", {'I', 'D', '3', 3, 0, 0x10, 0xFF, 0xFF, 0xFF, 0xFF}, 0, 538984595},
        {"no ID3", {'I', 'D', '2', 3, 0, 0, 0, 0, 2, 1}, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(mp3wave::Id3v2TagLength(row.head), row.sevenBits);
        EXPECT_EQ(mp3wave::Id3v2TagLengthWholeBytes(row.head), row.whole);
    }
}

// A first frame of 417 bytes with `mark` at `at`, its flags and frame count
// (1000) behind it.
std::vector<std::uint8_t> TagFrame(const std::uint8_t header[4], std::size_t at, const char* mark, std::uint8_t flags) {
    std::vector<std::uint8_t> frame(417, 0);
    std::memcpy(frame.data(), header, 4);
    std::memcpy(frame.data() + at, mark, 4);
    // Flags and count are big-endian words 4 and 8 bytes behind the start of the mark, so only low
    // bytes are set: 0x03E8 is 1000. The count is there even with `flags` 0, when it must not be
    // reported.
    frame[at + 7] = flags;
    frame[at + 10] = 0x03;
    frame[at + 11] = 0xE8;
    return frame;
}

// The offset is 4 header bytes plus the side information: 32 for MPEG-1 stereo, 17 for mono, 9 for
// MPEG-2 mono, and 2 more for a check word. With 47 bytes available the count, ending at 36 + 12 =
// 48, is one byte short.
TEST(ReadLengthTag, BehindTheSideInformationOrAt36) {
    using mp3wave::LengthTagKind;
    const std::uint8_t stereo[4] = {0xFF, 0xFB, 0x90, 0x64}, checked[4] = {0xFF, 0xFA, 0x90, 0x64},
                       mono[4] = {0xFF, 0xFB, 0x90, 0xC4}, lsfMono[4] = {0xFF, 0xF3, 0xA8, 0xC4};
    const struct {
        const char* what;
        std::vector<std::uint8_t> frame;
        std::size_t available;
        LengthTagKind kind;
        std::uint32_t frames;
    } rows[] = {
        {"Xing, MPEG-1 stereo", TagFrame(stereo, 36, "Xing", 1), 417, LengthTagKind::Xing, 1000},
        {"Info, behind a check word", TagFrame(checked, 38, "Info", 1), 417, LengthTagKind::Info, 1000},
        {"MPEG-1 mono", TagFrame(mono, 21, "Xing", 1), 417, LengthTagKind::Xing, 1000},
        {"MPEG-2 mono", TagFrame(lsfMono, 13, "Xing", 1), 417, LengthTagKind::Xing, 1000},
        {"no frame count", TagFrame(stereo, 36, "Xing", 0), 417, LengthTagKind::Xing, 0},
        {"not where the side information ends", TagFrame(stereo, 40, "Xing", 1), 417, LengthTagKind::None, 0},
        {"fields past the bytes given", TagFrame(stereo, 36, "Xing", 1), 47, LengthTagKind::None, 0},
        {"VBRI",
         [&] {
             auto frame = TagFrame(stereo, 36, "VBRI", 0);
             // Low byte of the VBRI frame count; the 1000 that TagFrame left at 10 must not be
             // taken for it.
             frame[36 + 17] = 7;
             return frame;
         }(),
         417, LengthTagKind::Vbri, 7},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const mp3wave::LengthTag tag = mp3wave::ReadLengthTag(row.frame.data(), row.available);
        EXPECT_EQ(tag.kind, row.kind);
        EXPECT_EQ(tag.frames, row.frames);
    }
}

}  // namespace
