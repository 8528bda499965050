// The reader's IStream as the decoder's byte source.
#pragma once

#include <cstdint>

#include "../../decoder/byte_source.h"
#include "winapi/com.h"

namespace winapi::wm {

class StreamSource final : public mp3wave::mpeg::ByteSource {
public:
    // The stream stays owned by the caller and must outlive the source. size is
    // the stream's length as Stat reports it.
    StreamSource(IStream* stream, std::uint64_t size) : stream_(stream), size_(size) {}

    std::uint64_t Size() const override { return size_; }
    bool Seek(std::uint64_t offset) override;
    bool Read(void* destination, std::size_t count, std::size_t* got) override;

private:
    IStream* stream_;
    std::uint64_t size_;
};

}  // namespace winapi::wm
