// LAME/Xing, Info and VBRI tags: each kind with and without its fields, and
// cut off at each field.
#include "mpeg/length_tag.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using mp3wave::mpeg::LengthTagKind;

// Appends the highest byte first: 1000 becomes 00 00 03 E8. The shift is signed so that it can
// drop below zero and end the loop.
void PutBe32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A LAME/Xing tag from its mark on: flags, the fields they announce (a frame
// count of `frames`), then a LAME extension of 24 bytes, encoder delay 576
// and padding 1234, whose encoder name is `encoder`.
std::vector<std::uint8_t> Xing(const char* mark, std::uint32_t flags, std::uint32_t frames = 1000,
                               const std::string& encoder = "LAME3.100") {
    // Takes exactly four characters, without the terminating zero, so the mark must have at least
    // that many.
    std::vector<std::uint8_t> tag(mark, mark + 4);
    PutBe32(tag, flags);
    // The fields stand in the order of their flag bits, and an absent one leaves no gap, so the
    // place of whatever follows depends on the flags.
    if (flags & 1) PutBe32(tag, frames);
    if (flags & 2) PutBe32(tag, 123456);              // bytes
    if (flags & 4) tag.insert(tag.end(), 100, 0x55);  // table of contents
    if (flags & 8) PutBe32(tag, 57);                  // quality
    // The extension starts at 8 with no flags, at 12 with the frame count alone and at 120 with
    // all four fields.
    const std::size_t extension = tag.size();
    tag.resize(extension + 24, 0);
    // The name must fit in the 21 bytes before the delay field; a longer one would be partly
    // overwritten, and one past 24 bytes would run off the vector.
    std::memcpy(tag.data() + extension, encoder.data(), encoder.size());
    // Two 12-bit values share three bytes: the middle one carries the low four bits of the delay
    // and the high four bits of the padding.
    tag[extension + 21] = 0x24;  // 576 = 0x240, then 1234 = 0x4D2
    tag[extension + 22] = 0x04;
    tag[extension + 23] = 0xD2;
    return tag;
}

TEST(ReadXingTag, EachFieldWithAndWithoutItsFlagAndCutOff) {
    const std::optional<std::uint32_t> none;
    const struct {
        const char* what;
        std::vector<std::uint8_t> tag;
        // The cuts are counted from the end, where the extension takes 24 bytes. With flag 1 the
        // tag has 36 bytes: cutting 25 leaves three bytes of the count, 29 leaves three of the
        // flags, 32 the mark alone and 33 only part of it.
        std::size_t cut;  // bytes left off the end
        bool present, variable;
        // Optional, because a stated count of 0 must stay distinct from no count.
        std::optional<std::uint32_t> frames;
        bool lame;
    } rows[] = {
        {"Xing, every field", Xing("Xing", 15), 0, true, true, 1000, true},
        {"Info, the frame count only", Xing("Info", 1), 0, true, false, 1000, true},
        {"a stated count of 0", Xing("Info", 1, 0), 0, true, false, 0, true},
        {"no flags: no count, the extension right behind", Xing("Xing", 0), 0, true, true, none, true},
        {"bytes, contents and quality before the extension", Xing("Info", 14), 0, true, false, none, true},
        {"an extension without an encoder name", Xing("Xing", 1, 1000, ""), 0, true, true, 1000, false},
        {"the extension cut off by a byte", Xing("Xing", 1), 1, true, true, 1000, false},
        {"the count cut off", Xing("Xing", 1), 24 + 1, true, true, none, false},
        {"the flags cut off", Xing("Xing", 1), 24 + 5, true, true, none, false},
        {"the mark alone", Xing("Info", 1), 24 + 8, true, false, none, false},
        {"the mark cut off", Xing("Xing", 1), 24 + 9, false, false, none, false},
        {"another mark", Xing("XING", 1), 0, false, false, none, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto tag = mp3wave::mpeg::ReadXingTag(row.tag.data(), row.tag.size() - row.cut);
        EXPECT_EQ(tag.present, row.present);
        EXPECT_EQ(tag.variable, row.variable);
        EXPECT_EQ(tag.frames, row.frames);
        // Must be an ASSERT, since the checks below dereference the extension.
        ASSERT_EQ(tag.lame.has_value(), row.lame);
        if (row.lame) {
            EXPECT_EQ(tag.lame->delay, 576u);
            EXPECT_EQ(tag.lame->padding, 1234u);
        }
    }
}

// The offset is 4 header bytes plus the side information, plus 2 for a check word: 4 + 32 = 36 for
// MPEG-1 stereo, and 4 + 9 + 2 = 15 for MPEG-2 mono with a check word.
TEST(XingTagOffset, BehindTheSideInformationAndTheCheckWord) {
    const struct {
        std::uint8_t header[4];
        std::size_t offset;
    } rows[] = {
        {{0xFF, 0xFB, 0x90, 0x64}, 36},  // MPEG-1 stereo
        {{0xFF, 0xFA, 0x90, 0x64}, 38},  // with a check word
        {{0xFF, 0xFB, 0x90, 0xC4}, 21},  // MPEG-1 mono
        {{0xFF, 0xF3, 0xA8, 0x44}, 21},  // MPEG-2 stereo
        {{0xFF, 0xF2, 0xA8, 0xC4}, 15},  // MPEG-2 mono with a check word
        {{0xFF, 0xE3, 0x18, 0xC0}, 13},  // MPEG-2.5 mono
    };
    for (const auto& row : rows) {
        mp3wave::mpeg::FrameHeader header;
        ASSERT_TRUE(mp3wave::mpeg::ReadFrameHeader(row.header, &header));
        // The bytes are widened to int because a stream would print them as characters.
        EXPECT_EQ(mp3wave::mpeg::XingTagOffset(header), row.offset) << int{row.header[1]} << " " << int{row.header[3]};
    }
}

// A first frame of 417 bytes: `header`, then `tag` at `at`.
std::vector<std::uint8_t> Frame(const std::uint8_t header[4], std::size_t at, const std::vector<std::uint8_t>& tag) {
    // The buffer has this size whatever the header says, and the tag must end within it, since the
    // copy below checks nothing.
    std::vector<std::uint8_t> frame(417, 0);
    std::memcpy(frame.data(), header, 4);
    std::memcpy(frame.data() + at, tag.data(), tag.size());
    return frame;
}

// "VBRI", version, delay, quality, bytes, then the frame count.
std::vector<std::uint8_t> Vbri(std::uint32_t frames) {
    // These ten bytes and the four of the byte count put the frame count at 14 to 17 of the tag,
    // which is 50 to 53 of a frame that has the tag at 36.
    std::vector<std::uint8_t> tag = {'V', 'B', 'R', 'I', 0, 1, 0, 0, 0, 75};
    PutBe32(tag, 400000);
    PutBe32(tag, frames);
    return tag;
}

const std::uint8_t kStereo[4] = {0xFF, 0xFB, 0x90, 0x64};
// Differs from kStereo only in its last byte, yet its side information is 17 bytes instead of 32,
// so a Xing tag moves from 36 to 21.
const std::uint8_t kMono[4] = {0xFF, 0xFB, 0x90, 0xC4};

TEST(ReadVbriTag, At36WithAndWithoutItsCount) {
    const std::optional<std::uint32_t> none;
    const struct {
        const char* what;
        std::vector<std::uint8_t> frame;
        // The mark needs 36 + 4 = 40 bytes and the count 54, so 39 and 53 each fall one byte
        // short. Without its count the tag is still reported as present.
        std::size_t available;
        bool present;
        std::optional<std::uint32_t> frames;
    } rows[] = {
        {"whole", Frame(kStereo, 36, Vbri(7)), 417, true, 7},
        {"the count cut off", Frame(kStereo, 36, Vbri(7)), 53, true, none},
        {"the mark alone", Frame(kStereo, 36, Vbri(7)), 40, true, none},
        {"the mark cut off", Frame(kStereo, 36, Vbri(7)), 39, false, none},
        {"elsewhere", Frame(kStereo, 37, Vbri(7)), 417, false, none},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto tag = mp3wave::mpeg::ReadVbriTag(row.frame.data(), row.available);
        EXPECT_EQ(tag.present, row.present);
        EXPECT_EQ(tag.frames, row.frames);
    }
}

// This reader is stricter than the two it is compared with above: a tag whose announced count is
// cut off gives None here, not a tag without a count. A Xing tag that announces no count is still
// accepted.
TEST(ReadLengthTag, BehindTheSideInformationOrAt36) {
    const std::uint8_t checked[4] = {0xFF, 0xFA, 0x90, 0x64}, lsfMono[4] = {0xFF, 0xF3, 0xA8, 0xC4};
    const std::optional<std::uint32_t> none;
    const struct {
        const char* what;
        std::vector<std::uint8_t> frame;
        // A Xing tag at 36 with a count needs 36 + 12 = 48 bytes, so 47 cuts off the last byte of
        // the count.
        std::size_t available;
        LengthTagKind kind;
        std::optional<std::uint32_t> frames;
    } rows[] = {
        {"Xing, MPEG-1 stereo", Frame(kStereo, 36, Xing("Xing", 1)), 417, LengthTagKind::Xing, 1000},
        {"Info, behind a check word", Frame(checked, 38, Xing("Info", 1)), 417, LengthTagKind::Info, 1000},
        {"behind a check word the header does not announce", Frame(kStereo, 38, Xing("Info", 1)), 417,
         LengthTagKind::Info, 1000},
        {"MPEG-1 mono", Frame(kMono, 21, Xing("Xing", 1)), 417, LengthTagKind::Xing, 1000},
        {"MPEG-2 mono", Frame(lsfMono, 13, Xing("Xing", 1)), 417, LengthTagKind::Xing, 1000},
        {"no frame count", Frame(kStereo, 36, Xing("Xing", 0)), 417, LengthTagKind::Xing, none},
        {"a count of 0", Frame(kStereo, 36, Xing("Xing", 1, 0)), 417, LengthTagKind::Xing, 0},
        {"not where the side information ends", Frame(kStereo, 40, Xing("Xing", 1)), 417, LengthTagKind::None, none},
        {"fields past the bytes given", Frame(kStereo, 36, Xing("Xing", 1)), 47, LengthTagKind::None, none},
        {"VBRI", Frame(kStereo, 36, Vbri(7)), 417, LengthTagKind::Vbri, 7},
        {"VBRI, its count past the bytes given", Frame(kStereo, 36, Vbri(7)), 53, LengthTagKind::None, none},
        {"Xing before VBRI",
         [] {
             auto frame = Frame(kMono, 36, Vbri(7));
             // Copies only the mark and the flags, to 21 through 28. The whole tag of 32 bytes
             // would overwrite the VBRI mark at 36, and the row needs both tags intact.
             std::memcpy(frame.data() + 21, Xing("Xing", 0).data(), 8);
             return frame;
         }(),
         417, LengthTagKind::Xing, none},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const mp3wave::mpeg::LengthTag tag = mp3wave::mpeg::ReadLengthTag(row.frame.data(), row.available);
        EXPECT_EQ(tag.kind, row.kind);
        // In the last row the count must stay empty: the 7 of the VBRI tag does not fill in for
        // the Xing tag that was found first.
        EXPECT_EQ(tag.frames, row.frames);
    }
}

}  // namespace
