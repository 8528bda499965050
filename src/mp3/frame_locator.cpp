// The first MPEG audio frame of an MP3 file, found byte by byte behind the
// ID3v2 tags at its start and confirmed by the frame that follows it.
#include "mp3/frame_locator.h"

#include <cstring>

#include "common/unique_handle.h"
#include "mp3/frame_header.h"
#include "mp3/layer3_format.h"

namespace mp3wave {
namespace {

constexpr DWORD kTagHeaderSize = 10;
constexpr DWORD kTagFooterSize = 10;
constexpr BYTE kTagFooterFlag = 0x10;
constexpr DWORD kId3v1Size = 128;

// Reads up to `count` bytes at `position`; the bytes not read keep their value.
LONG ReadAt(HMMIO file, LONG position, BYTE* bytes, LONG count) {
    if (mmioSeek(file, position, SEEK_SET) != position) return 0;
    const LONG read = mmioRead(file, reinterpret_cast<HPSTR>(bytes), count);
    return read < 0 ? 0 : read;
}

// The length of an ID3v2 tag whose header is `head`, or 0 when it is none.
DWORD TagLength(const BYTE head[kTagHeaderSize]) {
    if (head[0] != 'I' || head[1] != 'D' || head[2] != '3') return 0;
    // Four 7-bit groups, most significant first; each byte is taken whole, not
    // masked, so a byte with its top bit set carries into the next group
    // (docs/compatibility.md).
    DWORD size = ((DWORD{head[6]} * 128 + head[7]) * 128 + head[8]) * 128 + head[9];
    size += kTagHeaderSize;
    if (head[5] & kTagFooterFlag) size += kTagFooterSize;
    return size;
}

// Whether the frame of `candidate` at `position` (of `length` bytes) is
// followed by another frame of its stream, the end of the file or a trailing tag.
bool IsConfirmed(HMMIO file, DWORD position, DWORD length, DWORD size, const BYTE candidate[4], FrameHeaderTest test) {
    if (length == 0 || length > size - position) return false;
    const DWORD next = position + length;
    if (next == size) return true;
    BYTE bytes[8] = {};
    const LONG read = ReadAt(file, static_cast<LONG>(next), bytes, sizeof bytes);
    if (read >= 3 && std::memcmp(bytes, "TAG", 3) == 0 && size - next == kId3v1Size) return true;
    if (read >= 8 && std::memcmp(bytes, "APETAGEX", 8) == 0) return true;
    if (read < 4) return false;
    return IsFrameSync(static_cast<WORD>(bytes[0] | (bytes[1] << 8))) && test(bytes) &&
           SameMpegStream(candidate, bytes);
}

bool AcceptedBySourceFormat(const BYTE header[4]) {
    if (!IsFrameSync(static_cast<WORD>(header[0] | (header[1] << 8)))) return false;
    const DWORD value = DWORD{header[0]} | (DWORD{header[1]} << 8) | (DWORD{header[2]} << 16) |
                        (DWORD{header[3]} << 24);
    MPEGLAYER3WAVEFORMAT format{};
    return BuildMp3WaveFormat(value, &format);
}

}  // namespace

DWORD GetId3TagLength(HMMIO file) {
    BYTE head[kTagHeaderSize] = {};
    ReadAt(file, 0, head, sizeof head);
    return TagLength(head);
}

DWORD GetId3TagChainLength(HMMIO file, DWORD size) {
    DWORD end = GetId3TagLength(file);
    // Each tag is at least a header long, so the walk ends.
    while (end != 0 && end < size && size - end >= kTagHeaderSize) {
        BYTE head[kTagHeaderSize] = {};
        if (ReadAt(file, static_cast<LONG>(end), head, sizeof head) < LONG{kTagHeaderSize}) break;
        // A tag that claims more than the file holds is not skipped: its bytes
        // are walked, and only a confirmed frame header is taken from them.
        const DWORD length = TagLength(head);
        if (length == 0 || length > size - end) break;
        end += length;
    }
    return end;
}

bool IsFrameSync(WORD pair) { return (pair & 0xE0FF) == 0xE0FF; }

DWORD QueryFileSize(const FilePath& path) {
    if (path.IsNone()) return 0;
    UniqueFile file(CreateFileAt(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
    if (!file) return 0;
    // A size whose low part happens to be INVALID_FILE_SIZE is told from a
    // failure by the last error.
    SetLastError(NO_ERROR);
    DWORD high = 0;
    const DWORD low = GetFileSize(file.get(), &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return 0;
    return low;
}

std::optional<FrameHeaderHit> FindFrameHeader(HMMIO file, DWORD start, DWORD last, DWORD size, FrameHeaderTest test) {
    if (start > last || last >= size) return std::nullopt;
    // The four bytes at p, first byte in bits 0-7; bytes past the end of the
    // file are zero.
    BYTE head[4] = {};
    const DWORD ahead = size - start < 4 ? size - start : 4;
    if (ReadAt(file, static_cast<LONG>(start), head, static_cast<LONG>(ahead)) < static_cast<LONG>(ahead))
        return std::nullopt;
    DWORD window = DWORD{head[0]} | (DWORD{head[1]} << 8) | (DWORD{head[2]} << 16) | (DWORD{head[3]} << 24);
    std::optional<FrameHeaderHit> first;
    for (DWORD p = start;; ++p) {
        if (IsFrameSync(static_cast<WORD>(window))) {
            const BYTE bytes[4] = {BYTE(window), BYTE(window >> 8), BYTE(window >> 16), BYTE(window >> 24)};
            if (test(bytes)) {
                if (IsConfirmed(file, p, MpegFrameLength(bytes), size, bytes, test))
                    return FrameHeaderHit{p, {bytes[0], bytes[1], bytes[2], bytes[3]}};
                if (!first) first = FrameHeaderHit{p, {bytes[0], bytes[1], bytes[2], bytes[3]}};
                // Back to the byte after the window.
                const LONG resume = static_cast<LONG>(p + 4);
                if (p + 4 < size && mmioSeek(file, resume, SEEK_SET) != resume) return first;
            }
        }
        if (p == last) break;
        window >>= 8;
        if (p + 4 < size) {
            BYTE next = 0;
            if (mmioRead(file, reinterpret_cast<HPSTR>(&next), 1) < 1) break;
            window |= DWORD{next} << 24;
        }
    }
    return first;
}

FrameSearchResult FindFirstFrameHeader(HMMIO file, const FilePath& path) {
    FrameSearchResult result{FrameSearchOutcome::InputUnusable, MPEGLAYER3WAVEFORMAT{}, 0, 0};
    mmioSeek(file, 0, SEEK_SET);
    // A file too large for 32-bit offsets cannot be measured: -1.
    const LONG end = mmioSeek(file, 0, SEEK_END);
    if (end <= 0) return result;
    if (QueryFileSize(path) == 0) return result;

    result.outcome = FrameSearchOutcome::NoFrame;
    const DWORD size = static_cast<DWORD>(end);
    const DWORD tags = GetId3TagChainLength(file, size);
    result.audioStart = tags < size ? tags : size;
    // A position from size - 1 on holds fewer than two bytes and cannot hold a
    // sync; a header read from size - 3 on has its missing bytes as zero.
    if (size < 2 || tags > size - 2) return result;
    const auto hit = FindFrameHeader(file, tags, size - 2, size, AcceptedBySourceFormat);
    if (!hit) return result;
    const DWORD header = DWORD{hit->header[0]} | (DWORD{hit->header[1]} << 8) | (DWORD{hit->header[2]} << 16) |
                         (DWORD{hit->header[3]} << 24);
    BuildMp3WaveFormat(header, &result.format);
    result.outcome = FrameSearchOutcome::Found;
    result.framePosition = hit->position;
    return result;
}

}  // namespace mp3wave
