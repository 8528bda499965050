// The byte source behind the reader's decoder: pulls large blocks from an
// IStream into a buffer of its own, so that the decoder's many small reads (a
// frame header, then a frame body) cost one stream read per block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "winapi/com.h"

namespace winapi::wm {

class StreamSource {
public:
    // Bytes pulled from the stream in one read.
    static constexpr std::size_t kBufferBytes = 128 * 1024;

    // The stream stays owned by the caller and must outlive the source. size is
    // the stream's length as Stat reports it; positions at or past it read as
    // the end, whatever the stream's own seek does there.
    StreamSource(IStream* stream, std::uint64_t size);

    // As POSIX read and lseek: a count (0 at the end) or -1 on a stream failure.
    std::int64_t Read(void* destination, std::size_t count);
    std::int64_t Seek(std::int64_t offset, int whence);

    std::uint64_t size() const { return size_; }

private:
    bool StreamRead(std::uint64_t offset, void* destination, std::size_t count, std::size_t* got);

    IStream* stream_;
    std::uint64_t size_;
    std::uint64_t position_ = 0;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t bufferStart_ = 0;
    std::size_t bufferLength_ = 0;
    // End of the last read made outside the buffer: a read that continues it is
    // sequential again and refills the buffer.
    std::uint64_t directEnd_ = UINT64_MAX;
    // The stream's own position, to spare Seek calls.
    std::uint64_t streamPosition_ = UINT64_MAX;
};

}  // namespace winapi::wm
