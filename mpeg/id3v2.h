// The ID3v2 tag header: the length of the tag it opens, and the end of a
// chain of tags from the start of a stream.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mp3wave::mpeg {

// Bytes of an ID3v2 tag header: "ID3", version, flags, four size bytes.
inline constexpr std::size_t kId3v2HeaderBytes = 10;

// Bytes of the ID3v2 tag whose header is `head` (header, body and footer), its
// size bytes read 7 bits each; 0 when `head` is no ID3v2 header or a size byte
// has its top bit set (no such tag).
std::uint32_t Id3v2TagLength(const std::uint8_t head[kId3v2HeaderBytes]);

// The library's own measure of the tag: the size bytes taken whole, a byte with
// its top bit set carrying into the next 7-bit group, so that no "ID3" header
// is refused (docs/compatibility.md, "ID3v2 size bytes taken whole").
std::uint32_t Id3v2TagLengthWholeBytes(const std::uint8_t head[kId3v2HeaderBytes]);

// The end of the ID3v2 tags that follow one another from offset 0 of a stream:
// `readHead(offset, head)` reads the kId3v2HeaderBytes at offset into head, and
// answers false when the stream holds fewer; the chain ends there, or at the
// first header that Id3v2TagLength refuses.
template <typename ReadHead>
std::uint64_t Id3v2ChainEnd(ReadHead readHead) {
    std::uint64_t end = 0;
    std::uint8_t head[kId3v2HeaderBytes];
    while (readHead(end, head)) {
        const std::uint64_t length = Id3v2TagLength(head);
        if (length == 0) break;
        end += length;
    }
    return end;
}

}  // namespace mp3wave::mpeg
