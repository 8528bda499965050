// The RIFF/WAVE output file of a conversion, and its removal after a failure.
#include "wave/wave_writer.h"

#include <algorithm>

namespace mp3wave {
namespace {

constexpr DWORD kCreateAccess = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kOpenForWriting = MMIO_ALLOCBUF | MMIO_WRITE;
// mmioWrite takes a LONG count: larger appends go in pieces.
constexpr DWORD kLargestWrite = 0x40000000;
// The body of the "fact" chunk: always 0, never a sample count
// (docs/compatibility.md).
constexpr DWORD kFactValue = 0;

bool WriteAll(HMMIO file, const void* bytes, DWORD count) {
    const char* next = static_cast<const char*>(bytes);
    while (count > 0) {
        const DWORD piece = std::min(count, kLargestWrite);
        if (mmioWrite(file, next, static_cast<LONG>(piece)) != static_cast<LONG>(piece)) return false;
        next += piece;
        count -= piece;
    }
    return true;
}

}  // namespace

bool PcmFitsWaveFile(std::uint64_t pcmBytes, DWORD formatSize, bool withFact) {
    // "RIFF" and "WAVE", "fmt " with its pad byte, "fact", the "data" header,
    // then the PCM with its pad byte.
    const std::uint64_t head = 12 + 8 + formatSize + (formatSize & 1) + (withFact ? 12 : 0) + 8;
    return head + pcmBytes + (pcmBytes & 1) <= kMaxWaveFileSize;
}

WaveWriter::WaveWriter(const FilePath& path) : path_(path) {}

WaveWriter::~WaveWriter() { Close(); }

StatusCode WaveWriter::Open() {
    if (file_ != nullptr || path_.IsEmpty()) return MP3WAVE_E_OUTPUT;
    // Create the file, or cut an existing one to length 0, then open it buffered.
    HANDLE created = CreateFileAt(path_, kCreateAccess, 0, CREATE_ALWAYS);
    if (created == INVALID_HANDLE_VALUE) return MP3WAVE_E_OUTPUT;
    CloseHandle(created);
    // Failing here leaves the empty file: it is only removed once it was open.
    file_ = MmioOpenAt(path_, kOpenForWriting);
    if (file_ == nullptr) return MP3WAVE_E_OUTPUT;
    complete_ = false;
    return MP3WAVE_OK;
}

StatusCode WaveWriter::BeginRiff() {
    riff_ = MMCKINFO{};
    riff_.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    riff_.cksize = 0;
    if (file_ == nullptr || mmioCreateChunk(file_, &riff_, MMIO_CREATERIFF) != MMSYSERR_NOERROR)
        return MP3WAVE_E_RIFF_CREATE;
    return MP3WAVE_OK;
}

StatusCode WaveWriter::WriteFormat(const void* body, DWORD size) {
    chunk_ = MMCKINFO{};
    chunk_.ckid = mmioFOURCC('f', 'm', 't', ' ');
    chunk_.cksize = size;
    if (file_ == nullptr || mmioCreateChunk(file_, &chunk_, 0) != MMSYSERR_NOERROR) return MP3WAVE_E_FMT_CREATE;
    if (!WriteAll(file_, body, size)) return MP3WAVE_E_FMT_WRITE;
    if (mmioAscend(file_, &chunk_, 0) != MMSYSERR_NOERROR) return MP3WAVE_E_FMT_CLOSE;
    return MP3WAVE_OK;
}

StatusCode WaveWriter::WriteFact() {
    chunk_ = MMCKINFO{};
    chunk_.ckid = mmioFOURCC('f', 'a', 'c', 't');
    chunk_.cksize = 0;
    if (file_ == nullptr || mmioCreateChunk(file_, &chunk_, 0) != MMSYSERR_NOERROR) return MP3WAVE_E_FACT_CREATE;
    const DWORD value = kFactValue;
    if (!WriteAll(file_, &value, sizeof value)) return MP3WAVE_E_FACT_WRITE;
    if (mmioAscend(file_, &chunk_, 0) != MMSYSERR_NOERROR) return MP3WAVE_E_FACT_CLOSE;
    return MP3WAVE_OK;
}

StatusCode WaveWriter::BeginData() {
    chunk_ = MMCKINFO{};
    chunk_.ckid = mmioFOURCC('d', 'a', 't', 'a');
    chunk_.cksize = 0;
    if (file_ == nullptr || mmioCreateChunk(file_, &chunk_, 0) != MMSYSERR_NOERROR) return MP3WAVE_E_DATA_CREATE;
    return MP3WAVE_OK;
}

StatusCode WaveWriter::WriteHead(const void* formatBody, DWORD formatSize, bool withFact) {
    if (StatusCode status = BeginRiff(); status != MP3WAVE_OK) return status;
    if (StatusCode status = WriteFormat(formatBody, formatSize); status != MP3WAVE_OK) return status;
    if (withFact) {
        if (StatusCode status = WriteFact(); status != MP3WAVE_OK) return status;
    }
    return BeginData();
}

StatusCode WaveWriter::AppendPcm(const void* bytes, DWORD count) {
    if (count == 0) return MP3WAVE_OK;
    if (file_ == nullptr) return MP3WAVE_E_PCM_WRITE;
    // The data chunk's header ends at its data offset; the file must still end,
    // pad byte included, within the RIFF limit.
    const std::uint64_t pcm = pcmBytes_ + count;
    if (std::uint64_t{chunk_.dwDataOffset} + pcm + (pcm & 1) > kMaxWaveFileSize) return MP3WAVE_E_PCM_WRITE;
    if (!WriteAll(file_, bytes, count)) return MP3WAVE_E_PCM_WRITE;
    pcmBytes_ += count;
    return MP3WAVE_OK;
}

StatusCode WaveWriter::Finish() {
    if (file_ == nullptr || mmioAscend(file_, &chunk_, 0) != MMSYSERR_NOERROR) return MP3WAVE_E_DATA_CLOSE;
    if (mmioAscend(file_, &riff_, 0) != MMSYSERR_NOERROR) return MP3WAVE_E_RIFF_CLOSE;
    complete_ = true;
    return MP3WAVE_OK;
}

void WaveWriter::Close() {
    if (file_ == nullptr) return;
    mmioClose(file_, 0);
    file_ = nullptr;
    if (!complete_) DeleteFileAt(path_);
}

bool WaveWriter::IsOpen() const { return file_ != nullptr; }

}  // namespace mp3wave
