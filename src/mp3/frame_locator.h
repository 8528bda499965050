// Finding where the MPEG audio data of an MP3 file begins: the length of the
// ID3v2 tags at its start, the frame sync test, the file size by path, and the
// walk to the first frame header that yields a Layer-3 source format.
#pragma once

#include <optional>

#include "common/file_path.h"
#include "mpeg/frame_header.h"
#include "platform.h"

namespace mp3wave {

// True when the first two bytes (in file order) carry the 11-bit frame sync.
using mpeg::IsFrameSync;

// Bytes from the start of the file to the end of a leading ID3v2 tag (header,
// body and footer), or 0 when the file does not begin with "ID3": the tag's
// Id3v2TagLengthWholeBytes, bytes past the end of the file read as zero. The
// result is not compared with the file size. Moves the read position of `file`.
DWORD GetId3TagLength(HMMIO file);

// Bytes from the start of the file of `size` bytes to the end of the ID3v2
// tags that follow one another from its start (taggers write duplicates), each
// measured as GetId3TagLength measures the first; 0 without a tag. May pass the
// end of the file. Moves the read position of `file`.
DWORD GetId3TagChainLength(HMMIO file, DWORD size);

// The low 32 bits of the size of the file at `path`, or 0 when it cannot be
// opened for reading or measured.
DWORD QueryFileSize(const FilePath& path);

// A test of four header bytes (in file order; bytes past the end of the file
// are zero) that decides whether a frame may begin there.
using FrameHeaderTest = bool (*)(const BYTE header[4]);

struct FrameHeaderHit {
    DWORD position;
    BYTE header[4];
};

// The first position p in [start, last] (last < size) whose header passes
// `test` and is confirmed: the frame's own length leads to a header that passes
// `test` too, of the same version, layer and sampling rate, or to the end of
// the file, or to a trailing ID3v1 or APE tag. Without a confirmed one, the
// first position that passes `test`. Reads each byte once, plus one read per
// candidate; the read position afterwards is unspecified.
std::optional<FrameHeaderHit> FindFrameHeader(HMMIO file, DWORD start, DWORD last, DWORD size, FrameHeaderTest test);

enum class FrameSearchOutcome { InputUnusable, NoFrame, Found };

struct FrameSearchResult {
    FrameSearchOutcome outcome;
    MPEGLAYER3WAVEFORMAT format;  // meaningful only with Found
    DWORD audioStart;             // the end of the leading ID3v2 tags (never past the file)
    DWORD framePosition;          // where the header lies; meaningful only with Found
};

// Walks `file` (opened for reading by the caller, who also closes it) from the
// end of its leading ID3v2 tags to the first header that BuildMp3WaveFormat
// accepts and the next frame confirms (FindFrameHeader). InputUnusable: the
// file is empty, too large for 32-bit offsets, or `path` cannot be opened a
// second time; NoFrame: no position yields a format. The read position
// afterwards is unspecified.
FrameSearchResult FindFirstFrameHeader(HMMIO file, const FilePath& path);

}  // namespace mp3wave
