// ID3v2 tag lengths, read 7 bits a size byte or with the bytes whole, and the
// chain of tags at the start of a stream.
#include "mpeg/id3v2.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Both readings weight the four size bytes by powers of 128 and add the ten header bytes: 2 * 128
// + 1 + 10 = 267. They differ only once a top bit is set: 0x80 is no tag in the first, but 128 +
// 10 = 138 in the second. Flag 0x10 adds ten more bytes for the footer.
TEST(Id3v2TagLength, SevenBitsAByteOrTheBytesWhole) {
    const struct {
        const char* what;
        std::uint8_t head[10];
        std::uint32_t sevenBits, whole;
    } rows[] = {
        {"size 2,1", {'I', 'D', '3', 3, 0, 0, 0, 0, 2, 1}, 267, 267},
        {"footer", {'I', 'D', '3', 4, 0, 0x10, 0, 0, 2, 1}, 277, 277},
        {"another flag", {'I', 'D', '3', 4, 0, 0x01, 0, 0, 2, 1}, 267, 267},
        {"largest 7-bit size", {'I', 'D', '3', 4, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F}, 268435465, 268435465},
        {"a top bit set: no tag, or a carry", {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0x80}, 0, 138},
        {"every bit set", {'I', 'D', '3', 3, 0, 0x10, 0xFF, 0xFF, 0xFF, 0xFF}, 0, 538984595},
        {"no ID3", {'I', 'D', '2', 3, 0, 0, 0, 0, 2, 1}, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(mp3wave::mpeg::Id3v2TagLength(row.head), row.sevenBits);
        EXPECT_EQ(mp3wave::mpeg::Id3v2TagLengthWholeBytes(row.head), row.whole);
    }
}

// The chain's end over `stream`, whose bytes past its end cannot be read.
std::uint64_t ChainEnd(const std::vector<std::uint8_t>& stream) {
    return mp3wave::mpeg::Id3v2ChainEnd([&stream](std::uint64_t offset, std::uint8_t* head) {
        // The sum is compared, not a difference, because size() - 10 would wrap around for a
        // stream shorter than a header.
        if (offset + mp3wave::mpeg::kId3v2HeaderBytes > stream.size()) return false;
        std::memcpy(head, stream.data() + offset, mp3wave::mpeg::kId3v2HeaderBytes);
        return true;
    });
}

// A tag of `body` bytes; `lastSizeByte` replaces its last size byte.
std::vector<std::uint8_t> Tag(std::uint8_t body, int lastSizeByte = -1) {
    // The body must stay below 128 to fit one 7-bit size byte.
    std::vector<std::uint8_t> tag = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, body};
    if (lastSizeByte >= 0) tag[9] = static_cast<std::uint8_t>(lastSizeByte);
    // The real length follows the body and not the replaced size byte: Tag(5, 100) holds 15 bytes
    // but claims 110.
    tag.resize(10 + body, 0);
    return tag;
}

TEST(Id3v2ChainEnd, TagAfterTagUntilNoneOrTheEnd) {
    const auto join = [](std::initializer_list<std::vector<std::uint8_t>> parts) {
        std::vector<std::uint8_t> all;
        for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    // Twelve bytes are enough for a full header read, so the chain ends here for want of a mark
    // and not for want of bytes.
    const std::vector<std::uint8_t> frame = {0xFF, 0xFB, 0x90, 0x64, 0, 0, 0, 0, 0, 0, 0, 0};
    const struct {
        const char* what;
        std::vector<std::uint8_t> stream;
        std::uint64_t end;
    } rows[] = {
        {"no tag", frame, 0},
        {"two tags, then a frame", join({Tag(5), Tag(7), frame}), 32},
        {"a size byte with its top bit set ends the chain", join({Tag(5), Tag(0, 0x80), frame}), 15},
        {"fewer bytes than a header end it", join({Tag(5), {'I', 'D', '3', 4}}), 15},
        {"a tag that claims more than the stream is counted whole", Tag(5, 100), 110},
    };
    // Tags of 15 and 17 bytes end at 32. The chain uses the 7-bit reading, so 0x80 stops it at 15.
    for (const auto& row : rows) EXPECT_EQ(ChainEnd(row.stream), row.end) << row.what;
}

}  // namespace
