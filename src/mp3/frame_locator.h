// Finding where the MPEG audio data of an MP3 file begins: the length of a
// leading ID3v2 tag, the frame sync test, the file size by path, and the walk
// to the first frame header that yields a Layer-3 source format.
#pragma once

#include "platform.h"

namespace mp3wave {

// Bytes from the start of the file to the end of a leading ID3v2 tag (header,
// body and footer), or 0 when the file does not begin with "ID3". The size
// bytes are taken whole, not masked to 7 bits, and the result is not compared
// with the file size. Moves the read position of `file`.
DWORD GetId3TagLength(HMMIO file);

// True when the two bytes (first byte in bits 0-7) carry the 11-bit frame sync.
bool IsFrameSync(WORD pair);

// The low 32 bits of the size of the file at `path`, or 0 when it cannot be
// opened for reading or measured.
DWORD QueryFileSize(LPCSTR path);

enum class FrameSearchOutcome { InputUnusable, NoFrame, Found };

struct FrameSearchResult {
    FrameSearchOutcome outcome;
    MPEGLAYER3WAVEFORMAT format;  // meaningful only with Found
};

// Walks `file` (opened for reading by the caller, who also closes it) byte by
// byte from the end of its ID3v2 tag to the first header that
// BuildMp3WaveFormat accepts. InputUnusable: the file is empty, too large for
// 32-bit offsets, or `path` cannot be opened a second time; NoFrame: no
// position yields a format. The read position afterwards is unspecified.
FrameSearchResult FindFirstFrameHeader(HMMIO file, LPCSTR path);

}  // namespace mp3wave
