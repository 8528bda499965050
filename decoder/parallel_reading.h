// The reader's decoder on several threads: the stream's bytes read through the
// decoder's own BufferedSource and handed to the parallel decoder, the PCM taken
// back in order. Used only for a stream read from its start without a seek.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "buffered_source.h"
#include "parallel_decoder.h"
#include "read_outcome.h"

namespace mp3wave::mpeg {

class ParallelReading {
public:
    // Null when the stream is too small, the machine has one CPU, or the
    // stream's start is not a clean chain; the source's position is then as it
    // was. handle is the decoder's own, opened and at the stream's start.
    static std::unique_ptr<ParallelReading> Begin(BufferedSource& source, mpg123_handle_struct* handle, long rate,
                                                  int channels);
    ~ParallelReading();

    using Outcome = ReadOutcome;
    Outcome Read(std::uint8_t* destination, std::size_t capacity, std::size_t* got);
    // Puts the source where the decoder's own reader left it, before that
    // reader is used again.
    void Park();

private:
    ParallelReading(BufferedSource& source, std::int64_t parked, std::unique_ptr<ParallelDecoder> decoder);
    bool PushMore();

    BufferedSource& source_;
    std::int64_t parked_;
    std::unique_ptr<ParallelDecoder> decoder_;
    std::uint64_t readAt_ = 0;
    bool inputDone_ = false;
    bool failed_ = false;
};

}  // namespace mp3wave::mpeg
