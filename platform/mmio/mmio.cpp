// Buffered multimedia file I/O over the kernel file functions: open, read,
// write, seek, flush, close, and RIFF chunks (create, descend, ascend).
//
// The buffer is a window on the file: `window` bytes from file offset
// `windowStart` are valid, and the bytes [dirtyBegin, dirtyEnd) of it are
// written but not yet on disk. Reads and writes inside the window only move
// the position; everything else goes to the file, and a request of at least
// the buffer's size goes straight between the file and the caller's memory.
// Offsets are 32-bit and unsigned, as the chunk records keep them: no position,
// and no byte written, lies beyond 0xFFFFFFFF, so a RIFF file of up to 4 GiB
// can be written and read. mmioSeek answers a position as the LONG of the same
// 32 bits: from 2 GiB on that value is negative (cast it to DWORD), and the
// position 0xFFFFFFFF reads as -1 like a failure.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "winapi/counters.h"
#include "winapi/kernel.h"
#include "winapi/mmio.h"

namespace {

constexpr std::int64_t kMaxOffset = 0xFFFFFFFF;

}  // namespace

struct MMIO_FILE {
    HANDLE file = INVALID_HANDLE_VALUE;
    bool canRead = false;
    bool canWrite = false;

    std::unique_ptr<char[]> ownBuffer;
    char* buffer = nullptr;
    std::int64_t capacity = 0;

    std::int64_t position = 0;     // the caller's position
    std::int64_t windowStart = 0;  // file offset of buffer[0]
    std::int64_t window = 0;       // valid bytes in the buffer
    std::int64_t dirtyBegin = 0;   // written bytes not yet on disk
    std::int64_t dirtyEnd = 0;
    std::int64_t diskPosition = 0;  // the kernel file pointer; -1 unknown
    // Where a read came back short, for a handle that does not write: reads
    // from there on answer 0 without asking the file again.
    std::int64_t knownEnd = -1;
};

namespace {

bool MoveDisk(HMMIO h, std::int64_t offset) {
    if (h->diskPosition == offset) return true;
    h->diskPosition = -1;
    LONG high = static_cast<LONG>(offset >> 32);
    SetLastError(ERROR_SUCCESS);
    const DWORD low = SetFilePointer(h->file, static_cast<LONG>(static_cast<DWORD>(offset)), &high, FILE_BEGIN);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) return false;
    if (low != static_cast<DWORD>(offset) || high != static_cast<LONG>(offset >> 32)) return false;
    h->diskPosition = offset;
    return true;
}

// Reads up to `count` bytes at `offset`; the count read, or -1.
std::int64_t ReadDisk(HMMIO h, std::int64_t offset, char* into, std::int64_t count) {
    if (!MoveDisk(h, offset)) return -1;
    DWORD got = 0;
    if (!ReadFile(h->file, into, static_cast<DWORD>(count), &got, nullptr)) {
        h->diskPosition = -1;
        return -1;
    }
    h->diskPosition = offset + got;
    if (got < count && !h->canWrite) h->knownEnd = offset + got;
    return got;
}

// Writes `count` bytes at `offset`; the count written (all of them, or fewer
// when the file refused the rest).
std::int64_t WriteDisk(HMMIO h, std::int64_t offset, const char* from, std::int64_t count) {
    if (!MoveDisk(h, offset)) return 0;
    DWORD put = 0;
    BOOL ok = WriteFile(h->file, from, static_cast<DWORD>(count), &put, nullptr);
    h->diskPosition = ok ? offset + put : -1;
    return put;
}

void MarkDirty(HMMIO h, std::int64_t begin, std::int64_t end) {
    if (h->dirtyEnd == h->dirtyBegin) {
        h->dirtyBegin = begin;
        h->dirtyEnd = end;
    } else {
        h->dirtyBegin = std::min(h->dirtyBegin, begin);
        h->dirtyEnd = std::max(h->dirtyEnd, end);
    }
}

// Writes the dirty bytes. When the file refuses some of them, those stay
// dirty, so that a later flush or the close tries them again and reports.
bool Flush(HMMIO h) {
    if (h->dirtyEnd == h->dirtyBegin) return true;
    std::int64_t count = h->dirtyEnd - h->dirtyBegin;
    std::int64_t put = WriteDisk(h, h->windowStart + h->dirtyBegin, h->buffer + h->dirtyBegin, count);
    h->dirtyBegin += put;
    if (put < count) return false;
    h->dirtyBegin = h->dirtyEnd = 0;
    return true;
}

// Flushes, then makes the window empty at `offset`.
bool Restart(HMMIO h, std::int64_t offset) {
    if (!Flush(h)) return false;
    h->windowStart = offset;
    h->window = 0;
    return true;
}

// The slow paths stay out of line, so that the fast paths in the buffer need
// no stack frame.
[[gnu::noinline]] LONG SlowRead(HMMIO h, char* into, std::int64_t count) {
    const std::int64_t at = h->position;
    if (h->knownEnd >= 0 && at >= h->knownEnd) return 0;
    // Dirty bytes may lie in the range to read, or in the window about to be
    // replaced: put them on disk first.
    if (!Flush(h)) return -1;
    if (count >= h->capacity) {
        std::int64_t got = ReadDisk(h, at, into, count);
        if (got < 0) return -1;
        h->position = at + got;
        return static_cast<LONG>(got);
    }
    // Refill. When the read starts inside the window, its valid tail moves to
    // the front and the file is read on from where the window ended, which for
    // a forward walk is where the file pointer already is.
    const std::int64_t offset = at - h->windowStart;
    if (offset >= 0 && offset < h->window) {
        std::memmove(h->buffer, h->buffer + offset, static_cast<std::size_t>(h->window - offset));
        h->window -= offset;
    } else {
        h->window = 0;
    }
    h->windowStart = at;
    const std::int64_t from = at + h->window;
    std::int64_t got = ReadDisk(h, from, h->buffer + h->window, std::min(h->capacity - h->window, kMaxOffset - from));
    if (got < 0) return -1;
    h->window += got;
    const std::int64_t n = std::min(count, h->window);
    std::memcpy(into, h->buffer, static_cast<std::size_t>(n));
    h->position = at + n;
    return static_cast<LONG>(n);
}

[[gnu::noinline]] LONG SlowWrite(HMMIO h, const char* from, std::int64_t count) {
    const std::int64_t at = h->position;
    if (count >= h->capacity) {
        if (!Flush(h)) return -1;
        // The window no longer matches the file where the write covers it.
        if (at < h->windowStart + h->window && at + count > h->windowStart) h->window = 0;
        if (WriteDisk(h, at, from, count) < count) return -1;
        h->position = at + count;
        return static_cast<LONG>(count);
    }
    // Fill the window up first, so that each flush writes a whole buffer; the
    // rest begins the next window.
    const std::int64_t offset = at - h->windowStart;
    std::int64_t head = 0;
    if (offset >= 0 && offset <= h->window && offset < h->capacity) {
        head = h->capacity - offset;
        std::memcpy(h->buffer + offset, from, static_cast<std::size_t>(head));
        MarkDirty(h, offset, h->capacity);
        h->window = h->capacity;
    }
    if (!Restart(h, at + head)) return -1;
    std::memcpy(h->buffer, from + head, static_cast<std::size_t>(count - head));
    h->window = h->dirtyEnd = count - head;
    h->dirtyBegin = 0;
    h->position = at + count;
    return static_cast<LONG>(count);
}

// The size of the file as this handle sees it, written bytes included; -1
// when it cannot be measured in 32 bits.
std::int64_t FileLength(HMMIO h) {
    DWORD high = 0;
    SetLastError(ERROR_SUCCESS);
    DWORD low = GetFileSize(h->file, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) return -1;
    std::int64_t size = static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
    if (h->canWrite) size = std::max(size, h->windowStart + h->window);
    return size > kMaxOffset ? -1 : size;
}

MMRESULT OpenError(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND: return MMIOERR_FILENOTFOUND;
        case ERROR_PATH_NOT_FOUND: return MMIOERR_PATHNOTFOUND;
        case ERROR_ACCESS_DENIED: return MMIOERR_ACCESSDENIED;
        case ERROR_SHARING_VIOLATION: return MMIOERR_SHARINGVIOLATION;
        case ERROR_TOO_MANY_OPEN_FILES: return MMIOERR_TOOMANYOPENFILES;
        case ERROR_NOT_ENOUGH_MEMORY: return MMIOERR_OUTOFMEMORY;
        default: return MMIOERR_CANNOTOPEN;
    }
}

HMMIO FailOpen(LPMMIOINFO info, MMRESULT error) {
    if (info != nullptr) {
        info->wErrorRet = error;
        info->hmmio = nullptr;
    }
    return nullptr;
}

bool WriteFourcc(HMMIO h, DWORD value) {
    char bytes[4];
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return mmioWrite(h, bytes, 4) == 4;
}

bool ReadDword(HMMIO h, DWORD& value) {
    unsigned char bytes[4];
    if (mmioRead(h, reinterpret_cast<char*>(bytes), 4) != 4) return false;
    value = static_cast<DWORD>(bytes[0]) | (static_cast<DWORD>(bytes[1]) << 8) | (static_cast<DWORD>(bytes[2]) << 16) |
            (static_cast<DWORD>(bytes[3]) << 24);
    return true;
}

}  // namespace

HMMIO WINAPI mmioOpenA(LPSTR pszFileName, LPMMIOINFO pmmioinfo, DWORD fdwOpen) {
    if (pszFileName == nullptr) return FailOpen(pmmioinfo, MMSYSERR_INVALPARAM);
    // Only the file system is served: no I/O procedures of the caller's own.
    if (pmmioinfo != nullptr && (pmmioinfo->pIOProc != nullptr ||
                                 (pmmioinfo->fccIOProc != 0 && pmmioinfo->fccIOProc != mmioFOURCC('D', 'O', 'S', ' '))))
        return FailOpen(pmmioinfo, MMSYSERR_NOTSUPPORTED);
    if ((fdwOpen & (MMIO_DELETE | MMIO_EXIST)) != 0) return FailOpen(pmmioinfo, MMSYSERR_NOTSUPPORTED);

    DWORD access;
    switch (fdwOpen & 0x3) {
        case MMIO_READ: access = GENERIC_READ; break;
        case MMIO_WRITE: access = GENERIC_WRITE; break;
        case MMIO_READWRITE: access = GENERIC_READ | GENERIC_WRITE; break;
        default: return FailOpen(pmmioinfo, MMSYSERR_INVALFLAG);
    }
    DWORD share;
    switch (fdwOpen & 0x70) {
        case MMIO_COMPAT:
        case MMIO_DENYNONE: share = FILE_SHARE_READ | FILE_SHARE_WRITE; break;
        case MMIO_EXCLUSIVE: share = 0; break;
        case MMIO_DENYWRITE: share = FILE_SHARE_READ; break;
        case MMIO_DENYREAD: share = FILE_SHARE_WRITE; break;
        default: return FailOpen(pmmioinfo, MMSYSERR_INVALFLAG);
    }
    const DWORD disposition = (fdwOpen & MMIO_CREATE) != 0 ? CREATE_ALWAYS : OPEN_EXISTING;

    // The buffer: with MMIO_ALLOCBUF one of ours, of the size given or the
    // default; otherwise the caller's own when one is given, one of ours when
    // only a size is given, and none without either.
    LONG size = pmmioinfo != nullptr ? pmmioinfo->cchBuffer : 0;
    if (size < 0) return FailOpen(pmmioinfo, MMSYSERR_INVALPARAM);
    char* callerBuffer = nullptr;
    if ((fdwOpen & MMIO_ALLOCBUF) != 0) {
        if (size == 0) size = MMIO_DEFAULTBUFFER;
    } else if (pmmioinfo != nullptr) {
        callerBuffer = pmmioinfo->pchBuffer;
    }

    auto handle = std::unique_ptr<MMIO_FILE>(new (std::nothrow) MMIO_FILE);
    if (handle == nullptr) return FailOpen(pmmioinfo, MMIOERR_OUTOFMEMORY);
    if (size > 0) {
        if (callerBuffer != nullptr) {
            handle->buffer = callerBuffer;
        } else {
            handle->ownBuffer.reset(new (std::nothrow) char[static_cast<std::size_t>(size)]);
            if (handle->ownBuffer == nullptr) return FailOpen(pmmioinfo, MMIOERR_OUTOFMEMORY);
            handle->buffer = handle->ownBuffer.get();
        }
        handle->capacity = size;
    }

    handle->file = CreateFileA(pszFileName, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle->file == INVALID_HANDLE_VALUE) return FailOpen(pmmioinfo, OpenError(GetLastError()));
    handle->canRead = (access & GENERIC_READ) != 0;
    handle->canWrite = (access & GENERIC_WRITE) != 0;

    winapi::NoteCreated(winapi::LiveKind::Mmio);
    HMMIO h = handle.release();
    // The record keeps what the caller put there (a buffer of ours would
    // outlive the handle in it), apart from the result.
    if (pmmioinfo != nullptr) {
        pmmioinfo->wErrorRet = MMSYSERR_NOERROR;
        pmmioinfo->hmmio = h;
    }
    return h;
}

MMRESULT WINAPI mmioClose(HMMIO hmmio, UINT /*fuClose*/) {
    if (hmmio == nullptr) return MMSYSERR_INVALHANDLE;
    std::unique_ptr<MMIO_FILE> owned(hmmio);
    bool flushed = Flush(hmmio);
    // A close that fails can mean that written data was lost.
    bool closed = CloseHandle(hmmio->file) != FALSE;
    winapi::NoteReleased(winapi::LiveKind::Mmio);
    return flushed && closed ? MMSYSERR_NOERROR : MMIOERR_CANNOTWRITE;
}

LONG WINAPI mmioRead(HMMIO hmmio, HPSTR pch, LONG cch) {
    if (hmmio == nullptr || cch < 0 || (pch == nullptr && cch > 0) || !hmmio->canRead) return -1;
    std::int64_t count = std::min<std::int64_t>(cch, kMaxOffset - hmmio->position);
    if (count <= 0) return 0;
    const std::int64_t offset = hmmio->position - hmmio->windowStart;
    if (offset >= 0 && offset + count <= hmmio->window) {
        const char* from = hmmio->buffer + offset;
        // A read of up to four bytes from the buffer is copied in place, without
        // a memcpy call: byte-by-byte scans cost a few moves a byte.
        if (count <= 4) {
            for (std::int64_t i = 0; i < count; ++i) pch[i] = from[i];
        } else {
            std::memcpy(pch, from, static_cast<std::size_t>(count));
        }
        hmmio->position += count;
        return static_cast<LONG>(count);
    }
    return SlowRead(hmmio, pch, count);
}

LONG WINAPI mmioWrite(HMMIO hmmio, const char* pch, LONG cch) {
    if (hmmio == nullptr || cch < 0 || (pch == nullptr && cch > 0) || !hmmio->canWrite) return -1;
    if (cch == 0) return 0;
    if (hmmio->position + cch > kMaxOffset) return -1;
    hmmio->knownEnd = -1;
    const std::int64_t offset = hmmio->position - hmmio->windowStart;
    // Inside the window, or appended to its valid bytes, and fits.
    if (offset >= 0 && offset <= hmmio->window && offset + cch <= hmmio->capacity) {
        std::memcpy(hmmio->buffer + offset, pch, static_cast<std::size_t>(cch));
        MarkDirty(hmmio, offset, offset + cch);
        hmmio->window = std::max(hmmio->window, offset + cch);
        hmmio->position += cch;
        return cch;
    }
    return SlowWrite(hmmio, pch, cch);
}

LONG WINAPI mmioSeek(HMMIO hmmio, LONG lOffset, int iOrigin) {
    if (hmmio == nullptr) return -1;
    std::int64_t base;
    switch (iOrigin) {
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = hmmio->position; break;
        case SEEK_END:
            base = FileLength(hmmio);
            if (base < 0) return -1;
            if (!hmmio->canWrite) hmmio->knownEnd = base;
            break;
        default: return -1;
    }
    const std::int64_t target = base + lOffset;
    if (target < 0 || target > kMaxOffset) return -1;
    hmmio->position = target;
    return static_cast<LONG>(static_cast<DWORD>(target));
}

MMRESULT WINAPI mmioFlush(HMMIO hmmio, UINT fuFlush) {
    if (hmmio == nullptr) return MMSYSERR_INVALHANDLE;
    if (!Flush(hmmio)) return MMIOERR_CANNOTWRITE;
    if ((fuFlush & MMIO_EMPTYBUF) != 0) hmmio->window = 0;
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI mmioSetBuffer(HMMIO hmmio, LPSTR pchBuffer, LONG cchBuffer, UINT /*fuBuffer*/) {
    if (hmmio == nullptr) return MMSYSERR_INVALHANDLE;
    if (cchBuffer < 0) return MMSYSERR_INVALPARAM;
    if (!Flush(hmmio)) return MMIOERR_CANNOTWRITE;
    std::unique_ptr<char[]> own;
    if (pchBuffer == nullptr && cchBuffer > 0) {
        own.reset(new (std::nothrow) char[static_cast<std::size_t>(cchBuffer)]);
        // The handle keeps its buffer.
        if (own == nullptr) return MMIOERR_OUTOFMEMORY;
    }
    hmmio->buffer = own != nullptr ? own.get() : cchBuffer > 0 ? pchBuffer : nullptr;
    hmmio->ownBuffer = std::move(own);
    hmmio->capacity = hmmio->buffer != nullptr ? cchBuffer : 0;
    hmmio->windowStart = hmmio->position;
    hmmio->window = 0;
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI mmioCreateChunk(HMMIO hmmio, LPMMCKINFO pmmcki, UINT fuCreate) {
    if (hmmio == nullptr) return MMSYSERR_INVALHANDLE;
    if (pmmcki == nullptr) return MMSYSERR_INVALPARAM;
    const bool riff = (fuCreate & MMIO_CREATERIFF) != 0;
    const bool list = (fuCreate & MMIO_CREATELIST) != 0;
    if (riff && list) return MMSYSERR_INVALFLAG;
    if (riff) pmmcki->ckid = FOURCC_RIFF;
    if (list) pmmcki->ckid = FOURCC_LIST;

    const std::int64_t start = hmmio->position;
    if (start + 8 > kMaxOffset) return MMIOERR_CANNOTSEEK;
    pmmcki->dwDataOffset = static_cast<DWORD>(start + 8);
    pmmcki->dwFlags = MMIO_DIRTY;
    if (!WriteFourcc(hmmio, pmmcki->ckid) || !WriteFourcc(hmmio, pmmcki->cksize) ||
        ((riff || list) && !WriteFourcc(hmmio, pmmcki->fccType)))
        return MMIOERR_CANNOTWRITE;
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI mmioAscend(HMMIO hmmio, LPMMCKINFO pmmcki, UINT /*fuAscend*/) {
    if (hmmio == nullptr) return MMSYSERR_INVALHANDLE;
    if (pmmcki == nullptr) return MMSYSERR_INVALPARAM;
    const std::int64_t dataOffset = pmmcki->dwDataOffset;

    if ((pmmcki->dwFlags & MMIO_DIRTY) == 0) {
        // A chunk being read: move behind its body and pad byte.
        const std::int64_t end = dataOffset + pmmcki->cksize + (pmmcki->cksize & 1);
        if (end > kMaxOffset) return MMIOERR_CANNOTSEEK;
        hmmio->position = end;
        return MMSYSERR_NOERROR;
    }

    // A chunk being written ends at the position; its body is what lies
    // between the header and there.
    std::int64_t end = hmmio->position;
    if (end < dataOffset || dataOffset < 8) return MMIOERR_CANNOTSEEK;
    const std::int64_t size = end - dataOffset;
    if (size > 0xFFFFFFFF) return MMIOERR_CANNOTSEEK;
    if ((size & 1) != 0) {
        const char pad = 0;
        if (mmioWrite(hmmio, &pad, 1) != 1) return MMIOERR_CANNOTWRITE;
        ++end;
    }
    if (static_cast<DWORD>(size) != pmmcki->cksize) {
        hmmio->position = dataOffset - 4;
        bool written = WriteFourcc(hmmio, static_cast<DWORD>(size));
        hmmio->position = end;
        if (!written) return MMIOERR_CANNOTWRITE;
        pmmcki->cksize = static_cast<DWORD>(size);
    }
    // What was written is on disk once the chunk is closed.
    if (!Flush(hmmio)) return MMIOERR_CANNOTWRITE;
    pmmcki->dwFlags &= ~MMIO_DIRTY;
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI mmioDescend(HMMIO hmmio, LPMMCKINFO pmmcki, const MMCKINFO* pmmckiParent, UINT fuDescend) {
    if (hmmio == nullptr) return MMSYSERR_INVALHANDLE;
    if (pmmcki == nullptr) return MMSYSERR_INVALPARAM;
    const FOURCC wantId = pmmcki->ckid;
    const FOURCC wantType = pmmcki->fccType;
    const std::int64_t limit = pmmckiParent != nullptr ? std::int64_t{pmmckiParent->dwDataOffset} + pmmckiParent->cksize
                                                       : kMaxOffset;

    for (;;) {
        const std::int64_t start = hmmio->position;
        if (start + 8 > limit) return MMIOERR_CHUNKNOTFOUND;
        MMCKINFO found{};
        if (!ReadDword(hmmio, found.ckid) || !ReadDword(hmmio, found.cksize)) return MMIOERR_CHUNKNOTFOUND;
        found.dwDataOffset = static_cast<DWORD>(start + 8);
        const bool container = found.ckid == FOURCC_RIFF || found.ckid == FOURCC_LIST;
        if (container && !ReadDword(hmmio, found.fccType)) return MMIOERR_CHUNKNOTFOUND;

        bool match = true;
        if ((fuDescend & MMIO_FINDCHUNK) != 0) match = found.ckid == wantId;
        if ((fuDescend & MMIO_FINDRIFF) != 0) match = found.ckid == FOURCC_RIFF && found.fccType == wantType;
        if ((fuDescend & MMIO_FINDLIST) != 0) match = found.ckid == FOURCC_LIST && found.fccType == wantType;
        if (match) {
            *pmmcki = found;
            return MMSYSERR_NOERROR;
        }
        const std::int64_t next = std::int64_t{found.dwDataOffset} + found.cksize + (found.cksize & 1);
        if (next > kMaxOffset) return MMIOERR_CHUNKNOTFOUND;
        hmmio->position = next;
    }
}
