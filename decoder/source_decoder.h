// The reader's decoder: libmpg123 reading a ByteSource through a
// BufferedSource, held to the format of the first frame for the whole
// stream (later frames of another rate are resampled, of another channel count
// mixed or doubled), gapless, resynchronising past damaged data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "buffered_source.h"
#include "byte_source.h"
#include "parallel_reading.h"
#include "read_outcome.h"

struct mpg123_handle_struct;

namespace mp3wave::mpeg {

enum class OpenStatus { Ok, OutOfMemory, Failed };

class SourceDecoder {
public:
    SourceDecoder() = default;
    ~SourceDecoder();
    SourceDecoder(const SourceDecoder&) = delete;
    SourceDecoder& operator=(const SourceDecoder&) = delete;

    // Decodes up to the first audio frame of `source`, which it keeps. Failed
    // when the source holds no frame or libmpg123 cannot be set up to read it.
    OpenStatus Open(std::unique_ptr<ByteSource> source);

    long rate() const { return rate_; }
    int channels() const { return channels_; }
    int layer() const { return layer_; }
    std::size_t blockAlign() const { return static_cast<std::size_t>(channels_) * 2; }

    using Outcome = ReadOutcome;
    // Decodes up to capacity bytes of 16-bit PCM (whole sample frames).
    Outcome Read(std::uint8_t* destination, std::size_t capacity, std::size_t* got);

    // Moves to an output sample; false when the decoder cannot.
    bool SeekToSample(std::uint64_t sample);

    // Output samples per channel of the whole stream after gapless trimming:
    // from the stream's LAME/Xing/VBRI tag, otherwise from a scan of every frame.
    std::uint64_t LengthInSamples();
    // Bits per second: the header's rate for a constant-rate stream, otherwise
    // the average over the stream.
    std::uint32_t Bitrate();

private:
    std::unique_ptr<ByteSource> byteSource_;
    std::unique_ptr<BufferedSource> source_;
    mpg123_handle_struct* handle_ = nullptr;
    // Set while the stream is decoded on several threads (from the start, until a seek).
    std::unique_ptr<ParallelReading> parallel_;
    bool parallelTried_ = false;
    long rate_ = 0;
    int channels_ = 0;
    int layer_ = 0;
    bool hasLengthTag_ = false;
    std::uint64_t audioStart_ = 0;
    bool lengthKnown_ = false;
    std::uint64_t length_ = 0;
};

}  // namespace mp3wave::mpeg
