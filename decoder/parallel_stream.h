// The MPEG audio decoder driver's parallel side: decides, once the stream's
// format is known, whether the stream is decoded on several threads, and then
// serves acmStreamConvert calls from the parallel decoder with the driver's
// own rules for unused bytes and repeated END calls.
#pragma once

#include <memory>

#include "feed_ledger.h"
#include "parallel_decoder.h"
#include "winapi/acm_drivers.h"

namespace mp3wave::mpeg {

using winapi::AcmConversion;

class ParallelStream {
public:
    ParallelStream(DWORD rate, WORD channels);

    bool engaged() const { return engaged_; }
    // The driver's answer for the stream so far: MMSYSERR_NOERROR while it
    // decodes, MMSYSERR_NOMEM where memory ran out, MMSYSERR_ERROR where a
    // tail could not be shown to resample as the one decoder.
    MMRESULT failure() const;
    // Bytes the driver's own decoder got while the choice is open.
    void Offer(const BYTE* bytes, DWORD count);
    // Once the format is settled: takes rest (this call's bytes not yet fed)
    // and answers true when the stream is decoded here from now on. decoder is
    // the driver's own, which has been fed every byte so far and decoded none.
    bool Decide(mpg123_handle_struct* decoder, bool gapless, const BYTE* rest, DWORD restLength);
    // Moves PCM into destination[out, room) for the call `c`.
    void Drain(BYTE* destination, DWORD room, DWORD& out, const AcmConversion& c, const FeedLedger& ledger);
    // One acmStreamConvert call once engaged.
    MMRESULT Convert(AcmConversion& c, DWORD room, FeedLedger& ledger);

private:
    std::unique_ptr<ParallelDecoder> decoder_;
    std::uint64_t offered_ = 0;
    bool decided_ = false;
    bool engaged_ = false;
};

}  // namespace mp3wave::mpeg
