// The output WAVE file of one conversion: RIFF "WAVE" holding "fmt ", an
// optional "fact" and "data", written step by step by the engines; or, for a
// stream known up front to pass the RIFF limit, the same chunks in an RF64
// file ("RF64", a "ds64" chunk first, the 32-bit sizes 0xFFFFFFFF).
#pragma once

#include <cstdint>

#include "common/file_path.h"
#include "common/heap_block.h"
#include "common/status.h"
#include "platform.h"

namespace mp3wave {

// RIFF sizes are 32-bit: a WAVE file holds at most this many bytes.
constexpr std::uint64_t kMaxWaveFileSize = 0xFFFFFFFF;

// Whether `pcmBytes` of PCM fit a WAVE file whose "fmt " chunk holds
// `formatSize` bytes, with or without a "fact" chunk.
bool PcmFitsWaveFile(std::uint64_t pcmBytes, DWORD formatSize, bool withFact);

enum class WaveForm {
    kRiff,  // RIFF, through the buffered multimedia file functions
    kRf64,  // RF64, through the 64-bit file functions
};

// The form for a stream expected to give `expectedPcm` bytes of PCM, at most
// `slack` bytes more: RF64 only when that could pass the RIFF limit.
WaveForm WaveFormFor(std::uint64_t expectedPcm, std::uint64_t slack, DWORD formatSize, bool withFact);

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
    StatusCode Open(WaveForm form = WaveForm::kRiff);
    StatusCode BeginRiff();                                // 415
    StatusCode WriteFormat(const void* body, DWORD size);  // "fmt ": 416, 417, 418
    StatusCode WriteFact();                                // "fact" holding 0: 419, 420, 421
    StatusCode BeginData();                                // 422
    // The head in one call: BeginRiff, WriteFormat, WriteFact when withFact,
    // BeginData; the first failing status.
    StatusCode WriteHead(const void* formatBody, DWORD formatSize, bool withFact);
    // 425, also when a RIFF file would pass kMaxWaveFileSize (a count of 0
    // writes nothing and succeeds).
    StatusCode AppendPcm(const void* bytes, DWORD count);
    // PCM bytes appended so far.
    std::uint64_t PcmBytes() const { return pcmBytes_; }
    // Closes "data" (426), then RIFF (427), then the file, whose size must
    // then be every byte written (425). A RIFF file past 2 GiB, and an RF64
    // file, get their sizes (and pad byte) through 64-bit file calls instead
    // (426, 427). On success the file is complete and closed.
    StatusCode Finish();
    // Releases the handle; then removes the file unless Finish() succeeded.
    // Idempotent.
    void Close();
    bool IsOpen() const;

private:
    // RF64: bytes into the writer's own buffer, written out when it fills.
    bool Put(const void* bytes, DWORD count);
    bool FlushBuffer();
    StatusCode FinishRiff();
    StatusCode FinishRf64();

    FilePath path_;
    WaveForm form_ = WaveForm::kRiff;
    HMMIO file_ = nullptr;
    MMCKINFO riff_{};
    MMCKINFO chunk_{};
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    HeapBlock<BYTE> buffer_;
    DWORD buffered_ = 0;
    std::uint64_t written_ = 0;     // RF64: bytes handed to Put
    std::uint64_t dataOffset_ = 0;  // where the PCM starts
    WORD blockAlign_ = 0;           // of the "fmt " body, for the RF64 sample count
    std::uint64_t pcmBytes_ = 0;
    bool opened_ = false;  // removed on Close unless complete
    bool onDisk_ = true;   // false for a device (NUL, /dev/null), which has no size to check
    bool complete_ = false;
    bool riffBuffered_ = false;  // the RIFF file's writes still go through its buffer
};

}  // namespace mp3wave
