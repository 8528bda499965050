// The source format, the suggested PCM format and the stream of a
// codec-manager conversion.
#include "acm/codec_stream.h"

#include <algorithm>

#include "acm/driver_lock.h"
#include "acm/driver_select.h"

namespace mp3wave {
namespace {

// Stands in for the reserved sampling rate, which the source format gives as
// 0, in the conversion and its probe alike (docs/compatibility.md).
constexpr DWORD kDefaultRate = 44100;

}  // namespace

StatusCode OpenCodecStream(HMMIO input, const FilePath& path, CodecStreamFormats* formats, HACMSTREAM* stream,
                           HACMDRIVER* servingDriver) {
    formats->search = FindFirstFrameHeader(input, path);
    if (formats->search.outcome == FrameSearchOutcome::InputUnusable) return MP3WAVE_E_SOURCE;
    if (formats->search.outcome == FrameSearchOutcome::NoFrame) return MP3WAVE_E_NO_FRAME;
    MPEGLAYER3WAVEFORMAT& source = formats->search.format;

    MMRESULT metrics = MMSYSERR_NOERROR;
    {
        // The largest format of every installed driver: a walk of the list too.
        DriverWalkLock lock;
        metrics = acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &formats->formatSize);
    }
    if (metrics != MMSYSERR_NOERROR) return MP3WAVE_E_FORMAT_SIZE;
    // Never smaller than the record filled in here; the "fmt " chunk still
    // holds all formatSize bytes, zeros after the PCM record
    // (docs/compatibility.md).
    formats->pcmFormat = AllocateZeroedBlock<BYTE>(std::max<DWORD>(formats->formatSize, sizeof(WAVEFORMATEX)));
    if (!formats->pcmFormat) return MP3WAVE_E_FORMAT_MEMORY;
    WAVEFORMATEX* pcm = formats->pcm();
    pcm->wFormatTag = WAVE_FORMAT_PCM;

    if (source.wfx.nSamplesPerSec == 0) source.wfx.nSamplesPerSec = kDefaultRate;
    if (SuggestPcmFormat(nullptr, &source.wfx, pcm, formats->formatSize, ACM_FORMATSUGGESTF_WFORMATTAG) !=
        MMSYSERR_NOERROR)
        return MP3WAVE_E_NO_PCM_FORMAT;
    const MMRESULT opened = stream == nullptr ? OpenConversionStream(nullptr, nullptr, &source.wfx, pcm, nullptr, 0, 0,
                                                                     ACM_STREAMOPENF_QUERY)
                                              : OpenConversionStream(stream, nullptr, &source.wfx, pcm, nullptr, 0, 0,
                                                                     ACM_STREAMOPENF_NONREALTIME, servingDriver);
    return opened == MMSYSERR_NOERROR ? MP3WAVE_OK : MP3WAVE_E_NO_STREAM;
}

}  // namespace mp3wave
