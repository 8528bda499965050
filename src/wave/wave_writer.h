// The output WAVE file of one conversion: RIFF "WAVE" holding "fmt ", an
// optional "fact" and "data", written step by step by the engines.
#pragma once

#include <cstdint>

#include "common/file_path.h"
#include "common/status.h"
#include "platform.h"

namespace mp3wave {

// RIFF sizes are 32-bit: a WAVE file holds at most this many bytes.
constexpr std::uint64_t kMaxWaveFileSize = 0xFFFFFFFF;

// Whether `pcmBytes` of PCM fit a WAVE file whose "fmt " chunk holds
// `formatSize` bytes, with or without a "fact" chunk.
bool PcmFitsWaveFile(std::uint64_t pcmBytes, DWORD formatSize, bool withFact);

// The output WAVE file of one conversion. Removed when it is closed, unless
// Finish() succeeded. Every method returns MP3WAVE_OK or the status of its step.
class WaveWriter {
public:
    // Opens nothing; keeps the path, which is to outlive the writer.
    explicit WaveWriter(const FilePath& path);
    ~WaveWriter();  // Close()
    WaveWriter(const WaveWriter&) = delete;
    WaveWriter& operator=(const WaveWriter&) = delete;

    // Creates or empties the file, then opens it for buffered writing: 408. A
    // failure at the second step leaves the empty file.
    StatusCode Open();
    StatusCode BeginRiff();                                // 415
    StatusCode WriteFormat(const void* body, DWORD size);  // "fmt ": 416, 417, 418
    StatusCode WriteFact();                                // "fact" holding 0: 419, 420, 421
    StatusCode BeginData();                                // 422
    // The head in one call: BeginRiff, WriteFormat, WriteFact when withFact,
    // BeginData; the first failing status.
    StatusCode WriteHead(const void* formatBody, DWORD formatSize, bool withFact);
    // 425, also when the file would pass kMaxWaveFileSize (a count of 0 writes
    // nothing and succeeds).
    StatusCode AppendPcm(const void* bytes, DWORD count);
    // PCM bytes appended so far.
    std::uint64_t PcmBytes() const { return pcmBytes_; }
    // Closes "data" (426), then RIFF (427); on success the file is complete.
    StatusCode Finish();
    // Releases the handle; then removes the file unless Finish() succeeded.
    // Idempotent.
    void Close();
    bool IsOpen() const;

private:
    FilePath path_;
    HMMIO file_ = nullptr;
    MMCKINFO riff_{};
    MMCKINFO chunk_{};
    std::uint64_t pcmBytes_ = 0;
    bool complete_ = false;
};

}  // namespace mp3wave
