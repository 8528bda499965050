// One use of the media runtime's synchronous reader over one source: opens the
// source through a ConcatFileStream, selects its audio stream for decoded
// reading, and hands out the PCM output format, the decoded samples one after
// another, header attributes and the first codec entry's texts.
#pragma once

#include "common/file_path.h"
#include "common/heap_block.h"
#include "common/unique_com.h"
#include "platform.h"
#include "wm/concat_file_stream.h"

namespace mp3wave {

class MediaReader {
public:
    // Own results of OpenMedia, SelectAudioStream and ReadOutputFormat.
    static constexpr LONG kSuccess = 0;
    static constexpr LONG kFailure = 2;

    MediaReader() = default;
    // Releases the header information, then the reader, then the stream.
    virtual ~MediaReader();
    MediaReader(const MediaReader&) = delete;
    MediaReader& operator=(const MediaReader&) = delete;

    // path: one file, or "@" and a list file; an empty path or one starting
    // with "http" (any case) opens nothing and answers 0. start and end: the
    // range to read in 100-ns units (0 and 0 for the whole media).
    LONG OpenMedia(const FilePath& path, QWORD start, QWORD end);
    // Keeps the last audio stream of the profile in audioStreamNumber.
    LONG SelectAudioStream(IWMProfile* profile);
    // Copies the first audio output's format. A PCM format record longer than
    // a WAVEFORMATEX gives its first 18 bytes; a longer record of any other
    // format is refused, since its tail would not fit the destination.
    LONG ReadOutputFormat(WAVEFORMATEX* destination);
    // The next decoded sample as a copy of exactly its length; the runtime's
    // failure otherwise (NS_E_NO_MORE_SAMPLES after the last). A fault raised
    // inside the runtime while it fetches answers E_FAIL, with no copy.
    HRESULT ReadNextSample(HeapBlock<BYTE>& copy, DWORD* length);
    LONG FreeSample(HeapBlock<BYTE>& copy);
    // An attribute of the whole file: 0 with the value, or with none when the
    // media lacks it. The block holds at least 8 bytes, zeros past the value.
    HRESULT ReadAttribute(LPCWSTR name, HeapBlock<BYTE>* value);
    // Name and description of the first codec entry, each zero-terminated.
    HRESULT ReadCodecNames(HeapBlock<WCHAR>* name, HeapBlock<WCHAR>* description);
    LONG CloseMedia();

private:
    UniqueCom<IWMSyncReader> reader;
    WORD audioStreamNumber = 0;
    UniqueCom<ConcatFileStream> sourceStream;
    UniqueCom<IWMHeaderInfo3> headerInfo;
    QWORD sampleTime = 0;
    QWORD sampleDuration = 0;
    DWORD sampleFlags = 0;
    DWORD sampleOutputNumber = 0;
    WORD sampleStreamNumber = 0;
};

}  // namespace mp3wave
