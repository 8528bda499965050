// acmStreamConvert over the parallel decoder.
#include "parallel_stream.h"

#include <mpg123.h>

#include "../../mpeg/gapless_trim.h"

namespace winapi::mpeg {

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
        ReadGaplessTrim(decoder, gapless, &trim) && decoder_->Start(trim, 1)) {
        engaged_ = true;
        return true;
    }
    decoder_.reset();
    return false;
}

void ParallelStream::Drain(BYTE* destination, DWORD room, DWORD& out, DWORD flags) {
    // An END call right after a call that gave nothing repeats the same bytes
    // (the driver's contract for a block that gave no PCM); it does not end
    // the stream.
    const bool flush = (flags & ACM_STREAMCONVERTF_END) && !lastGaveNothing_;
    // Short of an END that ends the stream, a call may give nothing while the
    // workers have room: its bytes start more stretches, the caller repeats the
    // block with END as for any block that gave nothing, and the next blocks
    // follow, so that stretches span the caller's blocks.
    out += static_cast<DWORD>(decoder_->Read(destination + out, room - out,
                                             flush ? ParallelDecoder::Wait::All : ParallelDecoder::Wait::WhileBusy));
    lastGaveNothing_ = out == 0 && !(flags & ACM_STREAMCONVERTF_END);
}

MMRESULT ParallelStream::Convert(AcmConversion& c, DWORD room, DWORD& fedAhead, const BYTE*& endWithoutOutput,
                                 DWORD& endWithoutOutputLength) {
    DWORD out = 0;
    const bool repeat = (c.flags & ACM_STREAMCONVERTF_END) && endWithoutOutput != nullptr &&
                        c.source == endWithoutOutput && c.sourceLength == endWithoutOutputLength;
    endWithoutOutput = nullptr;
    DWORD taken = repeat ? c.sourceLength : std::min(fedAhead, c.sourceLength);
    if (!repeat) fedAhead -= taken;
    if (taken < c.sourceLength) decoder_->Push(c.source + taken, c.sourceLength - taken);
    taken = c.sourceLength;
    Drain(c.destination, room, out, c.flags);
    if (decoder_->Failed()) return MMSYSERR_NOMEM;
    const bool end = (c.flags & ACM_STREAMCONVERTF_END) != 0;
    if (out == 0 && !end) {
        fedAhead += taken;
        taken = 0;
    } else if (end && out > 0 && taken > 0 && decoder_->HasPending()) {
        // PCM left over after an END call: one byte stays unused so that the
        // caller calls once more.
        fedAhead += 1;
        taken -= 1;
    }
    if (out == 0 && end && !repeat) {
        endWithoutOutput = c.source;
        endWithoutOutputLength = c.sourceLength;
    }
    c.sourceUsed = taken;
    c.destinationUsed = out;
    return MMSYSERR_NOERROR;
}

}  // namespace winapi::mpeg
