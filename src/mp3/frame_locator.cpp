// The first MPEG audio frame of an MP3 file, found byte by byte behind an
// optional ID3v2 tag.
#include "mp3/frame_locator.h"

#include "common/unique_handle.h"
#include "mp3/wave_format.h"

namespace mp3wave {
namespace {

constexpr DWORD kTagHeaderSize = 10;
constexpr DWORD kTagFooterSize = 10;
constexpr BYTE kTagFooterFlag = 0x10;

// Reads up to `count` bytes at `position`; the bytes not read keep their value.
LONG ReadAt(HMMIO file, LONG position, BYTE* bytes, LONG count) {
    if (mmioSeek(file, position, SEEK_SET) != position) return 0;
    const LONG read = mmioRead(file, reinterpret_cast<HPSTR>(bytes), count);
    return read < 0 ? 0 : read;
}

}  // namespace

DWORD GetId3TagLength(HMMIO file) {
    BYTE head[kTagHeaderSize] = {};
    ReadAt(file, 0, head, sizeof head);
    if (head[0] != 'I' || head[1] != 'D' || head[2] != '3') return 0;
    // Four 7-bit groups, most significant first; each byte is taken whole, so a
    // byte with its top bit set carries into the next group.
    DWORD size = ((DWORD{head[6]} * 128 + head[7]) * 128 + head[8]) * 128 + head[9];
    size += kTagHeaderSize;
    if (head[5] & kTagFooterFlag) size += kTagFooterSize;
    return size;
}

bool IsFrameSync(WORD pair) { return (pair & 0xE0FF) == 0xE0FF; }

DWORD QueryFileSize(LPCSTR path) {
    if (path == nullptr) return 0;
    UniqueFile file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return 0;
    // A size whose low part happens to be INVALID_FILE_SIZE is told from a
    // failure by the last error.
    SetLastError(NO_ERROR);
    DWORD high = 0;
    const DWORD low = GetFileSize(file.get(), &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return 0;
    return low;
}

FrameSearchResult FindFirstFrameHeader(HMMIO file, LPCSTR path) {
    FrameSearchResult result{FrameSearchOutcome::InputUnusable, MPEGLAYER3WAVEFORMAT{}};
    mmioSeek(file, 0, SEEK_SET);
    // A file too large for 32-bit offsets cannot be measured: -1.
    const LONG end = mmioSeek(file, 0, SEEK_END);
    if (end <= 0) return result;
    if (QueryFileSize(path) == 0) return result;

    result.outcome = FrameSearchOutcome::NoFrame;
    const DWORD size = static_cast<DWORD>(end);
    const DWORD tag = GetId3TagLength(file);
    // The walk covers `size` positions from the tag on, but a position from
    // size - 1 on holds fewer than two bytes and cannot match; stopping there
    // gives the same result and keeps every offset within LONG.
    if (size < 2 || tag > size - 2) return result;
    const DWORD last = size - 2;
    // Each byte is read once: the pair at p is the byte carried over from the
    // step before and the byte at p + 1. Only a sync pair costs a seek, to
    // read its header and to come back.
    BYTE first = 0;
    if (ReadAt(file, static_cast<LONG>(tag), &first, 1) < 1) return result;
    for (DWORD p = tag; p <= last; ++p) {
        BYTE second = 0;
        if (mmioRead(file, reinterpret_cast<HPSTR>(&second), 1) < 1) return result;
        const WORD pair = static_cast<WORD>(first | (second << 8));
        first = second;
        if (!IsFrameSync(pair)) continue;

        // Header bytes beyond the end of the file count as zero.
        const LONG position = static_cast<LONG>(p);
        BYTE bytes[4] = {};
        ReadAt(file, position, bytes, 4);
        const DWORD header = DWORD{bytes[0]} | (DWORD{bytes[1]} << 8) | (DWORD{bytes[2]} << 16) |
                             (DWORD{bytes[3]} << 24);
        MPEGLAYER3WAVEFORMAT format{};
        if (BuildMp3WaveFormat(header, &format) == MP3WAVE_OK) {
            result.outcome = FrameSearchOutcome::Found;
            result.format = format;
            return result;
        }
        if (mmioSeek(file, position + 2, SEEK_SET) != position + 2) return result;
    }
    return result;
}

}  // namespace mp3wave
