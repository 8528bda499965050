// Whether the codec-manager conversion of a file would get past its first
// stage: a frame that gives a source format, a suggested PCM format, and a
// driver that would accept the stream. Asks with a query; opens no stream.
#include "acm/probe.h"

#include <algorithm>

#include "acm/driver_select.h"
#include "common/heap_block.h"
#include "common/unique_handle.h"
#include "mp3/frame_locator.h"

namespace mp3wave {

std::int32_t IsConversionPossible(const char* path) {
    if (path == nullptr || *path == '\0') return 0;
    UniqueMmio input(mmioOpenA(const_cast<LPSTR>(path), nullptr, MMIO_ALLOCBUF | MMIO_DENYWRITE | MMIO_READ));
    if (!input) return 0;
    FrameSearchResult search = FindFirstFrameHeader(input.get(), path);
    if (search.outcome != FrameSearchOutcome::Found) return 0;

    DWORD formatSize = 0;
    if (acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &formatSize) != MMSYSERR_NOERROR) return 0;
    HeapBlock<BYTE> destination = AllocateZeroedBlock<BYTE>(std::max<DWORD>(formatSize, sizeof(WAVEFORMATEX)));
    if (!destination) return 0;
    auto* pcm = reinterpret_cast<WAVEFORMATEX*>(destination.get());
    pcm->wFormatTag = WAVE_FORMAT_PCM;

    MPEGLAYER3WAVEFORMAT& source = search.format;
    // The reserved sampling rate, as the converter treats it (docs/compatibility.md).
    if (source.wfx.nSamplesPerSec == 0) source.wfx.nSamplesPerSec = 44100;
    if (SuggestPcmFormat(nullptr, &source.wfx, pcm, formatSize, ACM_FORMATSUGGESTF_WFORMATTAG) != MMSYSERR_NOERROR)
        return 0;
    if (OpenConversionStream(nullptr, nullptr, &source.wfx, pcm, nullptr, 0, 0, ACM_STREAMOPENF_QUERY) !=
        MMSYSERR_NOERROR)
        return 0;
    return 1;
}

}  // namespace mp3wave
