// The codec stream's account of what its caller has fed: the one owner of the
// stream's side of the conversion contract (see Conversion), for the stream's
// own decoder and its parallel side alike.
#pragma once

#include <algorithm>
#include <cstdint>

#include "codec_stream.h"

namespace mp3wave::mpeg {

class FeedLedger {
public:
    // At the start of a call: how many of its first bytes the decoder has
    // already, to be skipped rather than fed twice.
    std::uint32_t Begin(const Conversion& c) {
        const bool end = c.end;
        repeat_ = end && endWithoutOutput_ != nullptr && c.source == endWithoutOutput_ &&
                  c.sourceLength == endWithoutOutputLength_;
        endWithoutOutput_ = nullptr;
        gaveNothingBefore_ = gaveNothing_;
        if (repeat_) return c.sourceLength;
        const std::uint32_t fed = std::min(fedAhead_, c.sourceLength);
        fedAhead_ -= fed;
        return fed;
    }
    // At the end of a call that fed `taken` of its bytes and gave `out` PCM
    // bytes: reports the bytes used. With morePcm, PCM is still held after an
    // end call: one byte stays unused so that the caller calls once more.
    void Finish(Conversion& c, std::uint32_t taken, std::uint32_t out, bool morePcm) {
        const bool end = c.end;
        if (out == 0 && !end) {
            fedAhead_ += taken;
            taken = 0;
        } else if (end && out > 0 && taken > 0 && morePcm) {
            fedAhead_ += 1;
            taken -= 1;
        }
        if (out == 0 && end && !repeat_) {
            endWithoutOutput_ = c.source;
            endWithoutOutputLength_ = c.sourceLength;
        }
        gaveNothing_ = out == 0 && !end;
        c.sourceUsed = taken;
        c.destinationUsed = out;
    }
    // The call before this one was not an end call and gave no PCM: an end call now
    // repeats its block and does not end the stream.
    bool FollowsACallThatGaveNothing() const { return gaveNothingBefore_; }

private:
    std::uint32_t fedAhead_ = 0;                      // bytes fed by calls that reported them unused
    const std::uint8_t* endWithoutOutput_ = nullptr;  // the last call, when it was an end call and gave nothing
    std::uint32_t endWithoutOutputLength_ = 0;
    bool repeat_ = false;             // this call repeats that end call
    bool gaveNothing_ = false;        // the last call finished was not an end call and gave nothing
    bool gaveNothingBefore_ = false;  // as gaveNothing_, at the start of this call
};

}  // namespace mp3wave::mpeg
