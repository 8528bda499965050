// The first MPEG audio frame of an MP3 file, found byte by byte behind the
// ID3v2 tags at its start and confirmed by the frame that follows it.
#include "mp3/frame_locator.h"

#include <cstring>

#include "common/unique_handle.h"
#include "mp3/layer3_format.h"
#include "mpeg/frame_header.h"
#include "mpeg/id3v2.h"

namespace mp3wave {
namespace {

constexpr DWORD kTagHeaderSize = mpeg::kId3v2HeaderBytes;
constexpr DWORD kId3v1Size = 128;

// Reads up to `count` bytes at `position`; the bytes not read keep their value.
LONG ReadAt(HMMIO file, LONG position, BYTE* bytes, LONG count) {
    if (mmioSeek(file, position, SEEK_SET) != position) return 0;
    const LONG read = mmioRead(file, reinterpret_cast<HPSTR>(bytes), count);
    return read < 0 ? 0 : read;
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
    return IsFrameSync(bytes) && test(bytes) && mpeg::SameMpegStream(candidate, bytes);
}

bool AcceptedBySourceFormat(const BYTE header[4]) {
    MPEGLAYER3WAVEFORMAT format{};
    return IsFrameSync(header) && BuildMp3WaveFormat(header, &format);
}

}  // namespace

DWORD GetId3TagLength(HMMIO file) {
    BYTE head[kTagHeaderSize] = {};
    ReadAt(file, 0, head, sizeof head);
    return mpeg::Id3v2TagLengthWholeBytes(head);
}

DWORD GetId3TagChainLength(HMMIO file, DWORD size) {
    DWORD end = GetId3TagLength(file);
    // Each tag is at least a header long, so the walk ends.
    while (end != 0 && end < size && size - end >= kTagHeaderSize) {
        BYTE head[kTagHeaderSize] = {};
        if (ReadAt(file, static_cast<LONG>(end), head, sizeof head) < LONG{kTagHeaderSize}) break;
        // A tag that claims more than the file holds is not skipped: its bytes
        // are walked, and only a confirmed frame header is taken from them.
        const DWORD length = mpeg::Id3v2TagLengthWholeBytes(head);
        if (length == 0 || length > size - end) break;
        end += length;
    }
    return end;
}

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
    // The four bytes at p; bytes past the end of the file are zero.
    BYTE window[4] = {};
    const DWORD ahead = size - start < 4 ? size - start : 4;
    if (ReadAt(file, static_cast<LONG>(start), window, static_cast<LONG>(ahead)) < static_cast<LONG>(ahead))
        return std::nullopt;
    std::optional<FrameHeaderHit> first;
    for (DWORD p = start;; ++p) {
        if (IsFrameSync(window) && test(window)) {
            const FrameHeaderHit hit{p, {window[0], window[1], window[2], window[3]}};
            if (IsConfirmed(file, p, mpeg::FrameLength(window), size, window, test)) return hit;
            if (!first) first = hit;
            // Back to the byte after the window.
            const LONG resume = static_cast<LONG>(p + 4);
            if (p + 4 < size && mmioSeek(file, resume, SEEK_SET) != resume) return first;
        }
        if (p == last) break;
        std::memmove(window, window + 1, 3);
        window[3] = 0;
        if (p + 4 < size && mmioRead(file, reinterpret_cast<HPSTR>(&window[3]), 1) < 1) break;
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
    BuildMp3WaveFormat(hit->header, &result.format);
    result.outcome = FrameSearchOutcome::Found;
    result.framePosition = hit->position;
    return result;
}

}  // namespace mp3wave
