// The first stage of a codec-manager conversion, shared by the conversion and
// its probe: the Layer-3 format of the file's first frame, the PCM format a
// driver suggests for it, and a driver that accepts the stream.
#pragma once

#include "common/heap_block.h"
#include "common/status.h"
#include "mp3/frame_locator.h"
#include "platform.h"

namespace mp3wave {

struct CodecStreamFormats {
    FrameSearchResult search;   // the source format, its reserved rate replaced
    DWORD formatSize = 0;       // the codec manager's largest format record
    HeapBlock<BYTE> pcmFormat;  // the suggested PCM format, formatSize bytes or more

    WAVEFORMATEX* pcm() { return reinterpret_cast<WAVEFORMATEX*>(pcmFormat.get()); }
};

// Finds the first frame of `input` (the file at `path`), has a PCM format
// suggested into formats->pcmFormat and opens a stream from the source format
// to it, with the first driver that accepts it. With `stream` null the driver
// is only asked (ACM_STREAMOPENF_QUERY); otherwise the stream goes to *stream
// and the driver that serves it to *servingDriver (also after a failure, when
// the codec manager gave one). MP3WAVE_OK, or the status of the step that
// failed: 407, 439, 401, 402, 405, 406.
StatusCode OpenCodecStream(HMMIO input, const FilePath& path, CodecStreamFormats* formats, HACMSTREAM* stream,
                           HACMDRIVER* servingDriver);

}  // namespace mp3wave
