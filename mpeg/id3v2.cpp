// ID3v2 tag lengths.
#include "mpeg/id3v2.h"

#include <cstring>

namespace mp3wave::mpeg {
namespace {

// Computes the full length of an ID3v2 tag from its ten header bytes, either refusing size bytes
// with the top bit set or letting that bit carry.
constexpr std::uint8_t kTagFooterFlag = 0x10;
constexpr std::uint32_t kTagFooterBytes = 10;

// Four 7-bit groups, most significant first, each byte masked with `mask`.
std::uint32_t TagLength(const std::uint8_t head[kId3v2HeaderBytes], std::uint32_t mask) {
    std::uint32_t size = 0;
    // Size bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257, so the tag is 267 bytes, or 277 with a footer.
    for (int i = 6; i < 10; ++i) size = size * 128 + (head[i] & mask);
    return static_cast<std::uint32_t>(kId3v2HeaderBytes) + size +
           ((head[5] & kTagFooterFlag) != 0 ? kTagFooterBytes : 0);
}

bool IsId3v2Header(const std::uint8_t head[kId3v2HeaderBytes]) { return std::memcmp(head, "ID3", 3) == 0; }

}  // namespace

std::uint32_t Id3v2TagLength(const std::uint8_t head[kId3v2HeaderBytes]) {
    if (!IsId3v2Header(head) || ((head[6] | head[7] | head[8] | head[9]) & 0x80) != 0) return 0;
    return TagLength(head, 0x7F);
}

std::uint32_t Id3v2TagLengthWholeBytes(const std::uint8_t head[kId3v2HeaderBytes]) {
    return IsId3v2Header(head) ? TagLength(head, 0xFF) : 0;
}

}  // namespace mp3wave::mpeg
