// The bytes the reader's decoder reads, wherever they come from: the caller
// adapts its own stream to these three calls.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mp3wave::mpeg {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // The source's length in bytes, fixed for the life of the source.
    virtual std::uint64_t Size() const = 0;
    // Moves to `offset` bytes from the start; false where the source failed.
    virtual bool Seek(std::uint64_t offset) = 0;
    // Reads up to `count` bytes from the position on into destination and
    // moves past them; *got is the count read. False where the source failed.
    virtual bool Read(void* destination, std::size_t count, std::size_t* got) = 0;
};

}  // namespace mp3wave::mpeg
