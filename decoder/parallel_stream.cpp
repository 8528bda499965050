// The codec stream's conversion calls over the parallel decoder.
#include "parallel_stream.h"

#include <mpg123.h>

#include "gapless_trim.h"

namespace mp3wave::mpeg {

ParallelStream::ParallelStream(std::uint32_t rate, std::uint16_t channels) {
    const unsigned threads = ParallelDecodeThreads();
    if (threads >= 2)
        decoder_ = std::make_unique<ParallelDecoder>(DecoderSetup{long(rate), int(channels), false}, threads);
    else
        decided_ = true;
}

void ParallelStream::Offer(const std::uint8_t* bytes, std::uint32_t count) {
    if (decided_ || !decoder_) return;
    decoder_->Push(bytes, count);
    offered_ += count;
}

bool ParallelStream::Decide(mpg123_handle* decoder, bool gapless, const std::uint8_t* rest, std::uint32_t restLength) {
    if (decided_) return false;
    Offer(rest, restLength);
    decided_ = true;
    GaplessTrim trim;
    long rate = 0;
    int channels = 0, encoding = 0;
    // The stream's own decoder parses its first frames (and its tag) here,
    // as its first read would; it has decoded nothing yet.
    if (offered_ >= ParallelDecodeMinBytes() && mpg123_getformat(decoder, &rate, &channels, &encoding) == MPG123_OK &&
        ReadGaplessTrim(decoder, gapless, &trim) && decoder_->Start(trim)) {
        engaged_ = true;
        return true;
    }
    decoder_.reset();
    return false;
}

void ParallelStream::Drain(std::uint8_t* destination, std::uint32_t room, std::uint32_t& out, const Conversion& c,
                           const FeedLedger& ledger) {
    // An end call right after a call that gave nothing repeats the same bytes
    // (the contract for a block that gave no PCM); it does not end the
    // stream. Short of an end call that ends it, a call may give nothing while
    // the workers have room: its bytes start more stretches, the caller repeats
    // the block as an end call as for any block that gave nothing, and the next
    // blocks follow, so that stretches span the caller's blocks.
    const bool flush = c.end && !ledger.FollowsACallThatGaveNothing();
    out += static_cast<std::uint32_t>(decoder_->Read(
        destination + out, room - out, flush ? ParallelDecoder::Wait::All : ParallelDecoder::Wait::WhileBusy));
}

CodecStatus ParallelStream::failure() const {
    if (!decoder_) return CodecStatus::Ok;
    switch (decoder_->FailureReason()) {
        case ParallelDecoder::Failure::None: return CodecStatus::Ok;
        case ParallelDecoder::Failure::PhaseMismatch: return CodecStatus::Failed;
        case ParallelDecoder::Failure::OutOfMemory: break;
    }
    return CodecStatus::OutOfMemory;
}

CodecStatus ParallelStream::Convert(Conversion& c, std::uint32_t room, FeedLedger& ledger) {
    std::uint32_t out = 0;
    const std::uint32_t fed = ledger.Begin(c);
    if (fed < c.sourceLength) decoder_->Push(c.source + fed, c.sourceLength - fed);
    Drain(c.destination, room, out, c, ledger);
    if (const CodecStatus failed = failure(); failed != CodecStatus::Ok) return failed;
    ledger.Finish(c, c.sourceLength, out, decoder_->HasPending());
    return CodecStatus::Ok;
}

}  // namespace mp3wave::mpeg
