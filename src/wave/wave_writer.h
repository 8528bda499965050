// The output WAVE file of one conversion: RIFF "WAVE" holding "fmt ", an
// optional "fact" and "data", written step by step by the engines.
#pragma once

#include <string>

#include "exports/status.h"
#include "platform.h"

namespace mp3wave {

// The output WAVE file of one conversion. Removed when it is closed, unless
// Finish() succeeded. Every method returns MP3WAVE_OK or the status of its step.
class WaveWriter {
public:
    explicit WaveWriter(LPCSTR path);   // opens nothing; keeps a copy of the path
    ~WaveWriter();                      // Close()
    WaveWriter(const WaveWriter&) = delete;
    WaveWriter& operator=(const WaveWriter&) = delete;

    // Creates or empties the file, then opens it for buffered writing: 408. A
    // failure at the second step leaves the empty file.
    StatusCode Open();
    StatusCode BeginRiff();                                  // 415
    StatusCode WriteFormat(const void* body, DWORD size);    // "fmt ": 416, 417, 418
    StatusCode WriteFact();                                  // "fact" holding 0: 419, 420, 421
    StatusCode BeginData();                                  // 422
    // The head in one call: BeginRiff, WriteFormat, WriteFact when withFact,
    // BeginData; the first failing status.
    StatusCode WriteHead(const void* formatBody, DWORD formatSize, bool withFact);
    StatusCode AppendPcm(const void* bytes, DWORD count);    // 425 (a count of 0 writes nothing and succeeds)
    // Closes "data" (426), then RIFF (427); on success the file is complete.
    StatusCode Finish();
    // Releases the handle; then removes the file unless Finish() succeeded.
    // Idempotent.
    void Close();
    bool IsOpen() const;

private:
    std::string path_;
    HMMIO file_ = nullptr;
    MMCKINFO riff_{};
    MMCKINFO chunk_{};
    bool complete_ = false;
};

}  // namespace mp3wave
