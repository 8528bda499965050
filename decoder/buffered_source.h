// The reader's decoder's view of its ByteSource: pulls large blocks from the
// source into a buffer of its own, so that the decoder's many small reads (a
// frame header, then a frame body) cost one source read per block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "byte_source.h"

namespace mp3wave::mpeg {

class BufferedSource {
public:
    // Bytes pulled from the source in one read.
    static constexpr std::size_t kBufferBytes = 128 * 1024;

    // The source stays owned by the caller and must outlive this one.
    // Positions at or past its Size read as the end, whatever the source's own
    // seek does there.
    explicit BufferedSource(ByteSource& source);

    // As POSIX read and lseek: a count (0 at the end) or -1 on a source failure.
    std::int64_t Read(void* destination, std::size_t count);
    std::int64_t Seek(std::int64_t offset, int whence);

    std::uint64_t size() const { return size_; }

private:
    bool ReadAt(std::uint64_t offset, void* destination, std::size_t count, std::size_t* got);

    ByteSource& source_;
    std::uint64_t size_;
    std::uint64_t position_ = 0;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t bufferStart_ = 0;
    std::size_t bufferLength_ = 0;
    // End of the last read made outside the buffer: a read that continues it is
    // sequential again and refills the buffer.
    std::uint64_t directEnd_ = UINT64_MAX;
    // The source's own position, to spare Seek calls.
    std::uint64_t sourcePosition_ = UINT64_MAX;
};

}  // namespace mp3wave::mpeg
