// Block-buffered reading of a ByteSource.
#include "buffered_source.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace mp3wave::mpeg {

BufferedSource::BufferedSource(ByteSource& source) : source_(source), size_(source.Size()), buffer_(kBufferBytes) {}

bool BufferedSource::ReadAt(std::uint64_t offset, void* destination, std::size_t count, std::size_t* got) {
    *got = 0;
    if (offset != sourcePosition_ && !source_.Seek(offset)) {
        sourcePosition_ = UINT64_MAX;
        return false;
    }
    std::size_t read = 0;
    if (!source_.Read(destination, count, &read)) {
        sourcePosition_ = UINT64_MAX;
        return false;
    }
    read = std::min(read, count);
    sourcePosition_ = offset + read;
    *got = read;
    return true;
}

std::int64_t BufferedSource::Read(void* destination, std::size_t count) {
    if (position_ >= size_ || count == 0) return 0;
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - position_));
    auto* out = static_cast<std::uint8_t*>(destination);
    std::size_t done = 0;
    while (done < count) {
        const std::uint64_t bufferEnd = bufferStart_ + bufferLength_;
        if (position_ >= bufferStart_ && position_ < bufferEnd) {
            std::size_t take = std::min<std::size_t>(count - done, static_cast<std::size_t>(bufferEnd - position_));
            std::memcpy(out + done, buffer_.data() + (position_ - bufferStart_), take);
            done += take;
            position_ += take;
            continue;
        }
        // The first fill is at the start: a first look elsewhere (the decoder
        // checks the stream's end first) is a jump like any other.
        const bool sequential = bufferLength_ == 0 ? position_ == 0 || position_ == directEnd_
                                                   : position_ == bufferEnd || position_ == directEnd_;
        std::size_t got = 0;
        if (!sequential) {
            // A jump (a look at the stream's end, a seek): read what is asked
            // for and keep the buffer, which the decoder usually comes back to.
            if (!ReadAt(position_, out + done, count - done, &got)) return done > 0 ? done : -1;
            done += got;
            position_ += got;
            directEnd_ = position_;
            break;
        }
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kBufferBytes, size_ - position_));
        bufferStart_ = position_;
        bufferLength_ = 0;
        if (!ReadAt(position_, buffer_.data(), want, &got)) return done > 0 ? done : -1;
        bufferLength_ = got;
        if (got == 0) break;
    }
    return static_cast<std::int64_t>(done);
}

std::int64_t BufferedSource::Seek(std::int64_t offset, int whence) {
    std::int64_t base = 0;
    switch (whence) {
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = static_cast<std::int64_t>(position_); break;
        case SEEK_END: base = static_cast<std::int64_t>(size_); break;
        default: return -1;
    }
    const std::int64_t target = base + offset;
    if (target < 0) return -1;
    position_ = static_cast<std::uint64_t>(target);
    return target;
}

}  // namespace mp3wave::mpeg
