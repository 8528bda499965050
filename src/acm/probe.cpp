// Whether the codec-manager conversion of a file would get past its first
// stage: a frame that gives a source format, a suggested PCM format, and a
// driver that would accept the stream. Asks with a query; opens no stream.
#include "acm/probe.h"

#include "acm/codec_stream.h"
#include "common/unique_handle.h"

namespace mp3wave {

std::int32_t IsConversionPossible(const FilePath& path) {
    if (path.IsEmpty()) return 0;
    UniqueMmio input(MmioOpenAt(path, MMIO_ALLOCBUF | MMIO_DENYWRITE | MMIO_READ));
    if (!input) return 0;
    CodecStreamFormats formats;
    return OpenCodecStream(input.get(), path, &formats, nullptr, nullptr) == MP3WAVE_OK ? 1 : 0;
}

}  // namespace mp3wave
