// The codec stream's parallel side: decides, once the stream's format is
// known, whether the stream is decoded on several threads, and then serves
// conversion calls from the parallel decoder with the stream's own rules for
// unused bytes and repeated end calls.
#pragma once

#include <cstdint>
#include <memory>

#include "codec_stream.h"
#include "feed_ledger.h"
#include "parallel_decoder.h"

namespace mp3wave::mpeg {

class ParallelStream {
public:
    ParallelStream(std::uint32_t rate, std::uint16_t channels);

    bool engaged() const { return engaged_; }
    // The answer for the stream so far: Ok while it decodes, OutOfMemory where
    // memory ran out, Failed where a tail could not be shown to resample as
    // the one decoder.
    CodecStatus failure() const;
    // Bytes the stream's own decoder got while the choice is open.
    void Offer(const std::uint8_t* bytes, std::uint32_t count);
    // Once the format is settled: takes rest (this call's bytes not yet fed)
    // and answers true when the stream is decoded here from now on. decoder is
    // the stream's own, which has been fed every byte so far and decoded none.
    bool Decide(mpg123_handle_struct* decoder, bool gapless, const std::uint8_t* rest, std::uint32_t restLength);
    // Moves PCM into destination[out, room) for the call `c`.
    void Drain(std::uint8_t* destination, std::uint32_t room, std::uint32_t& out, const Conversion& c,
               const FeedLedger& ledger);
    // One conversion call once engaged.
    CodecStatus Convert(Conversion& c, std::uint32_t room, FeedLedger& ledger);

private:
    std::unique_ptr<ParallelDecoder> decoder_;
    std::uint64_t offered_ = 0;
    bool decided_ = false;
    bool engaged_ = false;
};

}  // namespace mp3wave::mpeg
