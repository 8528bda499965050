// The decoder behind the synchronous reader: libmpg123 reading an IStream
// through a StreamSource, held to the format of the first frame for the whole
// stream (later frames of another rate are resampled, of another channel count
// mixed or doubled), gapless, resynchronising past damaged data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "buffered_source.h"
#include "parallel_reading.h"
#include "read_outcome.h"
#include "winapi/com.h"

struct mpg123_handle_struct;

namespace winapi::wm {

class Mp3Decoder {
public:
    Mp3Decoder() = default;
    ~Mp3Decoder();
    Mp3Decoder(const Mp3Decoder&) = delete;
    Mp3Decoder& operator=(const Mp3Decoder&) = delete;

    // Takes the size from Stat and decodes up to the first audio frame. The
    // stream must outlive the decoder. Fails when the stream holds no frame.
    HRESULT Open(IStream* stream);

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
    DWORD Bitrate();

private:
    std::unique_ptr<StreamSource> source_;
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

}  // namespace winapi::wm
