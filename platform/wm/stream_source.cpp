// The decoder's reads through an IStream, counted in the test build.
#include "stream_source.h"

#include <algorithm>

#include "winapi/counters.h"

namespace winapi::wm {

bool StreamSource::Seek(std::uint64_t offset) {
    LARGE_INTEGER move;
    move.QuadPart = static_cast<LONGLONG>(offset);
    return SUCCEEDED(stream_->Seek(move, STREAM_SEEK_SET, nullptr));
}

bool StreamSource::Read(void* destination, std::size_t count, std::size_t* got) {
    *got = 0;
    ULONG read = 0;
    if (FAILED(stream_->Read(destination, static_cast<ULONG>(count), &read))) return false;
    read = std::min<ULONG>(read, static_cast<ULONG>(count));
    NoteSourceRead(read);
    *got = read;
    return true;
}

}  // namespace winapi::wm
