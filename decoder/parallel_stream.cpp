// acmStreamConvert over the parallel decoder.
#include "parallel_stream.h"

#include <mpg123.h>

#include "gapless_trim.h"

namespace mp3wave::mpeg {

ParallelStream::ParallelStream(DWORD rate, WORD channels) {
    const unsigned threads = ParallelDecodeThreads();
    if (threads >= 2)
        decoder_ = std::make_unique<ParallelDecoder>(DecoderSetup{long(rate), int(channels), false}, threads);
    else
        decided_ = true;
}

void ParallelStream::Offer(const BYTE* bytes, DWORD count) {
    if (decided_ || !decoder_) return;
    decoder_->Push(bytes, count);
    offered_ += count;
}

bool ParallelStream::Decide(mpg123_handle* decoder, bool gapless, const BYTE* rest, DWORD restLength) {
    if (decided_) return false;
    Offer(rest, restLength);
    decided_ = true;
    GaplessTrim trim;
    long rate = 0;
    int channels = 0, encoding = 0;
    // The driver's decoder parses the stream's first frames (and its tag) here,
    // as its first read would; it has decoded nothing yet.
    if (offered_ >= ParallelDecodeMinBytes() && mpg123_getformat(decoder, &rate, &channels, &encoding) == MPG123_OK &&
        ReadGaplessTrim(decoder, gapless, &trim) && decoder_->Start(trim)) {
        engaged_ = true;
        return true;
    }
    decoder_.reset();
    return false;
}

void ParallelStream::Drain(BYTE* destination, DWORD room, DWORD& out, const AcmConversion& c,
                           const FeedLedger& ledger) {
    // An END call right after a call that gave nothing repeats the same bytes
    // (the driver's contract for a block that gave no PCM); it does not end
    // the stream. Short of an END that ends it, a call may give nothing while
    // the workers have room: its bytes start more stretches, the caller repeats
    // the block with END as for any block that gave nothing, and the next
    // blocks follow, so that stretches span the caller's blocks.
    const bool flush = (c.flags & ACM_STREAMCONVERTF_END) && !ledger.FollowsACallThatGaveNothing();
    out += static_cast<DWORD>(decoder_->Read(destination + out, room - out,
                                             flush ? ParallelDecoder::Wait::All : ParallelDecoder::Wait::WhileBusy));
}

MMRESULT ParallelStream::failure() const {
    if (!decoder_) return MMSYSERR_NOERROR;
    switch (decoder_->FailureReason()) {
        case ParallelDecoder::Failure::None: return MMSYSERR_NOERROR;
        case ParallelDecoder::Failure::PhaseMismatch: return MMSYSERR_ERROR;
        case ParallelDecoder::Failure::OutOfMemory: break;
    }
    return MMSYSERR_NOMEM;
}

MMRESULT ParallelStream::Convert(AcmConversion& c, DWORD room, FeedLedger& ledger) {
    DWORD out = 0;
    const DWORD fed = ledger.Begin(c);
    if (fed < c.sourceLength) decoder_->Push(c.source + fed, c.sourceLength - fed);
    Drain(c.destination, room, out, c, ledger);
    if (const MMRESULT failed = failure(); failed != MMSYSERR_NOERROR) return failed;
    ledger.Finish(c, c.sourceLength, out, decoder_->HasPending());
    return MMSYSERR_NOERROR;
}

}  // namespace mp3wave::mpeg
