// The RIFF/WAVE or RF64 output file of a conversion, and its removal after a
// failure.
#include "wave/wave_writer.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "common/unique_handle.h"

namespace mp3wave {
namespace {

constexpr DWORD kCreateAccess = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kOpenForWriting = MMIO_ALLOCBUF | MMIO_WRITE;
// mmioWrite takes a LONG count: larger appends go in pieces.
constexpr DWORD kLargestWrite = 0x40000000;
// The body of the "fact" chunk: always 0, never a sample count
// (docs/compatibility.md).
constexpr DWORD kFactValue = 0;
// The largest position the multimedia file functions' signed 32-bit offsets
// hold.
constexpr std::uint64_t kLargestSignedOffset = 0x7FFFFFFF;
// The RF64 head: "RF64", size 0xFFFFFFFF, "WAVE", then "ds64" holding the
// RIFF size, the "data" size and the sample count (64 bits each) and a table
// length of 0.
constexpr DWORD kUnknownSize = 0xFFFFFFFF;
constexpr DWORD kDs64BodySize = 28;
constexpr std::uint64_t kDs64BodyOffset = 20;
// The RIFF writer's buffer, set once the file is open: 8 KiB by default, which
// takes a file call (and a copy) per 8 KiB of PCM where a system's buffered
// writes copy every piece into the buffer. Once an append of at least this
// size comes, the buffer is turned off and the PCM goes from the caller's
// memory to the file, without that copy: the engine writes in large blocks.
constexpr LONG kRiffBufferBytes = 65536;
// The RF64 writer's buffer.
constexpr DWORD kBufferBytes = 1 << 20;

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

void PutLe32(BYTE* to, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) to[i] = static_cast<BYTE>(value >> (8 * i));
}

void PutLe64(BYTE* to, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) to[i] = static_cast<BYTE>(value >> (8 * i));
}

// A chunk header: identifier and 32-bit size.
void PutChunkHeader(BYTE* to, const char* id, std::uint32_t size) {
    std::memcpy(to, id, 4);
    PutLe32(to + 4, size);
}

bool WriteAt(HANDLE file, std::uint64_t offset, const void* bytes, DWORD count) {
    LONG high = static_cast<LONG>(offset >> 32);
    const DWORD low = SetFilePointer(file, static_cast<LONG>(static_cast<DWORD>(offset)), &high, FILE_BEGIN);
    if (low != static_cast<DWORD>(offset) || high != static_cast<LONG>(offset >> 32)) return false;
    DWORD done = 0;
    return WriteFile(file, bytes, count, &done, nullptr) && done == count;
}

std::optional<std::uint64_t> FileSizeOf(HANDLE file) {
    DWORD high = 0;
    SetLastError(ERROR_SUCCESS);
    const DWORD low = GetFileSize(file, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) return std::nullopt;
    return (std::uint64_t{high} << 32) | low;
}

}  // namespace

bool PcmFitsWaveFile(std::uint64_t pcmBytes, DWORD formatSize, bool withFact) {
    // "RIFF" and "WAVE", "fmt " with its pad byte, "fact", the "data" header,
    // then the PCM with its pad byte.
    const std::uint64_t head = 12 + 8 + formatSize + (formatSize & 1) + (withFact ? 12 : 0) + 8;
    return head + pcmBytes + (pcmBytes & 1) <= kMaxWaveFileSize;
}

WaveForm WaveFormFor(std::uint64_t expectedPcm, std::uint64_t slack, DWORD formatSize, bool withFact) {
    const std::uint64_t most = expectedPcm + std::min(slack, ~std::uint64_t{0} - expectedPcm);
    return PcmFitsWaveFile(most, formatSize, withFact) ? WaveForm::kRiff : WaveForm::kRf64;
}

WaveWriter::WaveWriter(const FilePath& path) : path_(path) {}

WaveWriter::~WaveWriter() { Close(); }

StatusCode WaveWriter::Open(WaveForm form) {
    if (IsOpen() || path_.IsEmpty()) return MP3WAVE_E_OUTPUT;
    form_ = form;
    complete_ = false;
    if (form_ == WaveForm::kRf64) {
        buffer_ = AllocateBlock<BYTE>(kBufferBytes);
        if (!buffer_) return MP3WAVE_E_OUTPUT;
        handle_ = CreateFileAt(path_, kCreateAccess, 0, CREATE_ALWAYS);
        if (handle_ == INVALID_HANDLE_VALUE) return MP3WAVE_E_OUTPUT;
        onDisk_ = GetFileType(handle_) == FILE_TYPE_DISK;
        opened_ = true;
        return MP3WAVE_OK;
    }
    // Create the file, or cut an existing one to length 0, then open it buffered.
    HANDLE created = CreateFileAt(path_, kCreateAccess, 0, CREATE_ALWAYS);
    if (created == INVALID_HANDLE_VALUE) return MP3WAVE_E_OUTPUT;
    onDisk_ = GetFileType(created) == FILE_TYPE_DISK;
    CloseHandle(created);
    // Failing here leaves the empty file: it is only removed once it was open.
    file_ = MmioOpenAt(path_, kOpenForWriting);
    if (file_ == nullptr) return MP3WAVE_E_OUTPUT;
    // Where the larger buffer cannot be had, the default one serves.
    mmioSetBuffer(file_, nullptr, kRiffBufferBytes, 0);
    riffBuffered_ = true;
    opened_ = true;
    return MP3WAVE_OK;
}

bool WaveWriter::Put(const void* bytes, DWORD count) {
    if (handle_ == INVALID_HANDLE_VALUE) return false;
    const BYTE* next = static_cast<const BYTE*>(bytes);
    while (count > 0) {
        if (buffered_ == kBufferBytes && !FlushBuffer()) return false;
        const DWORD piece = std::min(count, kBufferBytes - buffered_);
        std::memcpy(buffer_.get() + buffered_, next, piece);
        buffered_ += piece;
        written_ += piece;
        next += piece;
        count -= piece;
    }
    return true;
}

bool WaveWriter::FlushBuffer() {
    DWORD done = 0;
    const bool ok = buffered_ == 0 ||
                    (WriteFile(handle_, buffer_.get(), buffered_, &done, nullptr) && done == buffered_);
    buffered_ = 0;
    return ok;
}

StatusCode WaveWriter::BeginRiff() {
    if (form_ == WaveForm::kRf64) {
        BYTE head[12 + 8 + kDs64BodySize] = {};
        PutChunkHeader(head, "RF64", kUnknownSize);
        std::memcpy(head + 8, "WAVE", 4);
        PutChunkHeader(head + 12, "ds64", kDs64BodySize);
        return Put(head, sizeof head) ? MP3WAVE_OK : MP3WAVE_E_RIFF_CREATE;
    }
    riff_ = MMCKINFO{};
    riff_.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    riff_.cksize = 0;
    if (file_ == nullptr || mmioCreateChunk(file_, &riff_, MMIO_CREATERIFF) != MMSYSERR_NOERROR)
        return MP3WAVE_E_RIFF_CREATE;
    return MP3WAVE_OK;
}

StatusCode WaveWriter::WriteFormat(const void* body, DWORD size) {
    // The block size, for the RF64 sample count: nBlockAlign of WAVEFORMATEX.
    if (size >= 14) {
        const BYTE* bytes = static_cast<const BYTE*>(body);
        blockAlign_ = static_cast<WORD>(bytes[12] | (bytes[13] << 8));
    }
    if (form_ == WaveForm::kRf64) {
        BYTE header[8];
        PutChunkHeader(header, "fmt ", size);
        if (!Put(header, sizeof header)) return MP3WAVE_E_FMT_CREATE;
        if (!Put(body, size)) return MP3WAVE_E_FMT_WRITE;
        const BYTE pad = 0;
        if ((size & 1) != 0 && !Put(&pad, 1)) return MP3WAVE_E_FMT_CLOSE;
        return MP3WAVE_OK;
    }
    chunk_ = MMCKINFO{};
    chunk_.ckid = mmioFOURCC('f', 'm', 't', ' ');
    chunk_.cksize = size;
    if (file_ == nullptr || mmioCreateChunk(file_, &chunk_, 0) != MMSYSERR_NOERROR) return MP3WAVE_E_FMT_CREATE;
    if (!WriteAll(file_, body, size)) return MP3WAVE_E_FMT_WRITE;
    if (mmioAscend(file_, &chunk_, 0) != MMSYSERR_NOERROR) return MP3WAVE_E_FMT_CLOSE;
    return MP3WAVE_OK;
}

StatusCode WaveWriter::WriteFact() {
    const DWORD value = kFactValue;
    if (form_ == WaveForm::kRf64) {
        BYTE header[8];
        PutChunkHeader(header, "fact", sizeof value);
        if (!Put(header, sizeof header)) return MP3WAVE_E_FACT_CREATE;
        if (!Put(&value, sizeof value)) return MP3WAVE_E_FACT_WRITE;
        return MP3WAVE_OK;
    }
    chunk_ = MMCKINFO{};
    chunk_.ckid = mmioFOURCC('f', 'a', 'c', 't');
    chunk_.cksize = 0;
    if (file_ == nullptr || mmioCreateChunk(file_, &chunk_, 0) != MMSYSERR_NOERROR) return MP3WAVE_E_FACT_CREATE;
    if (!WriteAll(file_, &value, sizeof value)) return MP3WAVE_E_FACT_WRITE;
    if (mmioAscend(file_, &chunk_, 0) != MMSYSERR_NOERROR) return MP3WAVE_E_FACT_CLOSE;
    return MP3WAVE_OK;
}

StatusCode WaveWriter::BeginData() {
    if (form_ == WaveForm::kRf64) {
        BYTE header[8];
        PutChunkHeader(header, "data", kUnknownSize);
        if (!Put(header, sizeof header)) return MP3WAVE_E_DATA_CREATE;
        dataOffset_ = written_;
        return MP3WAVE_OK;
    }
    chunk_ = MMCKINFO{};
    chunk_.ckid = mmioFOURCC('d', 'a', 't', 'a');
    chunk_.cksize = 0;
    if (file_ == nullptr || mmioCreateChunk(file_, &chunk_, 0) != MMSYSERR_NOERROR) return MP3WAVE_E_DATA_CREATE;
    dataOffset_ = chunk_.dwDataOffset;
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
    if (form_ == WaveForm::kRf64) {
        if (!Put(bytes, count)) return MP3WAVE_E_PCM_WRITE;
        pcmBytes_ += count;
        return MP3WAVE_OK;
    }
    if (file_ == nullptr) return MP3WAVE_E_PCM_WRITE;
    // The data chunk's header ends at its data offset; the file must still end,
    // pad byte included, within the RIFF limit.
    const std::uint64_t pcm = pcmBytes_ + count;
    if (dataOffset_ + pcm + (pcm & 1) > kMaxWaveFileSize) return MP3WAVE_E_PCM_WRITE;
    if (riffBuffered_ && count >= static_cast<DWORD>(kRiffBufferBytes)) {
        // Writes what the buffer holds first.
        if (mmioSetBuffer(file_, nullptr, 0, 0) != MMSYSERR_NOERROR) return MP3WAVE_E_PCM_WRITE;
        riffBuffered_ = false;
    }
    if (!WriteAll(file_, bytes, count)) return MP3WAVE_E_PCM_WRITE;
    pcmBytes_ += count;
    return MP3WAVE_OK;
}

StatusCode WaveWriter::Finish() {
    const StatusCode status = form_ == WaveForm::kRf64 ? FinishRf64() : FinishRiff();
    if (status == MP3WAVE_OK) complete_ = true;
    return status;
}

StatusCode WaveWriter::FinishRiff() {
    if (file_ == nullptr) return MP3WAVE_E_DATA_CLOSE;
    const std::uint64_t end = dataOffset_ + pcmBytes_;
    const std::uint64_t size = end + (pcmBytes_ & 1);
    // Past 2 GiB a file's positions no longer fit the multimedia file
    // functions' signed 32-bit offsets, and the sizes (and pad bytes) they
    // write on ascending may be wrong: such a file is closed as it stands and
    // its pad byte and two sizes are written with 64-bit file calls.
    const bool large = size > kLargestSignedOffset;
    if (!large) {
        if (mmioAscend(file_, &chunk_, 0) != MMSYSERR_NOERROR) return MP3WAVE_E_DATA_CLOSE;
        if (mmioAscend(file_, &riff_, 0) != MMSYSERR_NOERROR) return MP3WAVE_E_RIFF_CLOSE;
    }
    // Buffered writes may report success for bytes that never reach the disk:
    // the flush, the close and then the file's size must all agree.
    const bool flushed = mmioFlush(file_, 0) == MMSYSERR_NOERROR;
    const bool closed = mmioClose(std::exchange(file_, nullptr), 0) == MMSYSERR_NOERROR;
    if (!flushed || !closed) return MP3WAVE_E_PCM_WRITE;
    // A device (NUL, /dev/null) keeps nothing, so it has no size to check.
    if (!onDisk_) return MP3WAVE_OK;
    UniqueFile written(CreateFileAt(path_, kCreateAccess, 0, OPEN_EXISTING));
    if (!written || FileSizeOf(written.get()) != (large ? end : size)) return MP3WAVE_E_PCM_WRITE;
    if (large) {
        const BYTE pad = 0;
        if (size != end && !WriteAt(written.get(), end, &pad, 1)) return MP3WAVE_E_DATA_CLOSE;
        BYTE field[4];
        PutLe32(field, static_cast<std::uint32_t>(pcmBytes_));
        if (!WriteAt(written.get(), dataOffset_ - 4, field, sizeof field)) return MP3WAVE_E_DATA_CLOSE;
        PutLe32(field, static_cast<std::uint32_t>(size - 8));
        if (!WriteAt(written.get(), 4, field, sizeof field)) return MP3WAVE_E_RIFF_CLOSE;
        if (FileSizeOf(written.get()) != size) return MP3WAVE_E_PCM_WRITE;
    }
    if (!CloseHandle(written.release())) return MP3WAVE_E_PCM_WRITE;
    return MP3WAVE_OK;
}

StatusCode WaveWriter::FinishRf64() {
    if (handle_ == INVALID_HANDLE_VALUE) return MP3WAVE_E_DATA_CLOSE;
    const BYTE pad = 0;
    if ((pcmBytes_ & 1) != 0 && !Put(&pad, 1)) return MP3WAVE_E_DATA_CLOSE;
    if (!FlushBuffer()) return MP3WAVE_E_PCM_WRITE;
    const std::uint64_t size = written_;
    BYTE sizes[24];
    PutLe64(sizes, size - 8);
    PutLe64(sizes + 8, pcmBytes_);
    PutLe64(sizes + 16, blockAlign_ != 0 ? pcmBytes_ / blockAlign_ : 0);
    if (!WriteAt(handle_, kDs64BodyOffset, sizes, sizeof sizes)) return MP3WAVE_E_RIFF_CLOSE;
    if (onDisk_ && FileSizeOf(handle_) != size) return MP3WAVE_E_PCM_WRITE;
    if (!CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE))) return MP3WAVE_E_PCM_WRITE;
    return MP3WAVE_OK;
}

void WaveWriter::Close() {
    if (file_ != nullptr) mmioClose(std::exchange(file_, nullptr), 0);
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE));
    buffer_.reset();
    if (opened_ && !complete_) DeleteFileAt(path_);
    opened_ = false;
}

bool WaveWriter::IsOpen() const { return file_ != nullptr || handle_ != INVALID_HANDLE_VALUE; }

}  // namespace mp3wave
