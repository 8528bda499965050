// The MPEG audio decoder driver: MPEG-1, MPEG-2 and MPEG-2.5 audio, Layers I,
// II and III, decoded by libmpg123's feeder to 16-bit PCM at one fixed output
// format for the life of a stream.
//
// How a stream treats its input:
// - The output format is the one the stream was opened with. libmpg123 is
//   allowed that format alone, so a source that changes rate or channel count
//   mid-way is resampled or mixed to it rather than mislabelled.
// - Gapless: libmpg123 drops the LAME/Xing tag frame and trims encoder delay
//   and padding where the tag gives them.
// - Bytes are fed in slices of at most kFeedSlice and only while the destination
//   has room, so the decoder never holds more than a slice and a frame of input
//   and one frame of output, whatever the length of the file. PCM that does not
//   fit stays in the decoder and comes first on the next call.
// - What a call reports used follows the contract written at AcmConversion,
//   kept by one FeedLedger for this decoder and its parallel side.
// - Damaged data: libmpg123 resyncs on the next good header, with no limit on
//   the bytes skipped.
// - Nothing is decoded before a second decoder, without gapless handling, has
//   found the stream's own format (or kMaxUnsettled bytes came first): only
//   then is it decided whether the trim is applied (see WatchRate). Bytes in
//   which that decoder finds no format give no PCM in the real one either.
#include <mpg123.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <mutex>

#include "../../../decoder/decoder_calls.h"
#include "../../../decoder/decoder_setup.h"
#include "../../../decoder/frame_chain.h"
#include "../../../decoder/parallel_stream.h"
#include "winapi/acm.h"
#include "winapi/acm_drivers.h"

namespace winapi {
namespace {

constexpr DWORD kFeedSlice = 16384;
// Bytes fed before the stream's own format is known, at most; past them the
// stream is decoded without the gapless trim.
constexpr DWORD kMaxUnsettled = 1u << 20;
// The most PCM bytes a stream may claim through its Info tag for the trim to be
// worked out: what a 32-bit byte count holds.
constexpr std::uint64_t kMaxClaimedPcm = 0xFFFFFFFFull;
constexpr DWORD kPcmFormatSize = 16;  // a PCM format record without cbSize

bool IsMpegRate(DWORD rate) {
    return std::find(std::begin(mp3wave::mpeg::kMpegRates), std::end(mp3wave::mpeg::kMpegRates), long(rate)) !=
           std::end(mp3wave::mpeg::kMpegRates);
}

void CopyText(char* field, std::size_t size, const char* text) {
    std::strncpy(field, text, size - 1);
    field[size - 1] = '\0';
}

bool IsMpegSource(const WAVEFORMATEX* source) {
    return source->wFormatTag == WAVE_FORMAT_MPEGLAYER3 && (source->nChannels == 1 || source->nChannels == 2) &&
           IsMpegRate(source->nSamplesPerSec);
}

bool IsPcmOutput(const WAVEFORMATEX* format) {
    return format->wFormatTag == WAVE_FORMAT_PCM && (format->nChannels == 1 || format->nChannels == 2) &&
           format->wBitsPerSample == 16 && IsMpegRate(format->nSamplesPerSec) &&
           format->nBlockAlign == format->nChannels * 2 &&
           format->nAvgBytesPerSec == format->nSamplesPerSec * format->nBlockAlign;
}

struct HandleDeleter {
    void operator()(mpg123_handle* handle) const noexcept { mpg123_delete(handle); }
};
using DecoderHandle = std::unique_ptr<mpg123_handle, HandleDeleter>;

class DecoderStream final : public AcmDriverStream {
public:
    DecoderStream(DecoderHandle decoder, DWORD rate, WORD channels)
        : decoder_(std::move(decoder)), rate_(rate), blockAlign_(channels * 2u), parallel_(rate, channels) {}

    MMRESULT Size(DWORD bytes, DWORD flags, DWORD* result) override {
        // The fewest source bytes per sample come with 8 kbit/s streams (MPEG-2
        // and 2.5, Layers II and III): 8 * rate / 8000 samples per byte at the
        // source's rate, so rate_ / 1000 at the output rate whatever the source
        // rate. The slack covers output still held from the call before: frames
        // of at most 1152 samples at 8 kHz or more.
        const std::uint64_t slackFrames = 4 * (1152ull * rate_ / 8000 + 1);
        std::uint64_t value;
        if ((flags & ACM_STREAMSIZEF_QUERYMASK) == ACM_STREAMSIZEF_SOURCE) {
            const std::uint64_t frames = (std::uint64_t{bytes} * rate_ + 999) / 1000 + slackFrames;
            value = frames * blockAlign_;
        } else {
            // The most source bytes per output sample: 448 kbit/s at the output rate.
            const std::uint64_t frames = bytes / blockAlign_;
            value = (frames * 56000 + rate_ - 1) / rate_ + 2 * 2881;
        }
        if (value == 0 || value > 0xFFFFFFFFull) return ACMERR_NOTPOSSIBLE;
        *result = static_cast<DWORD>(value);
        return MMSYSERR_NOERROR;
    }

    MMRESULT Convert(AcmConversion& c) override {
        // Whole sample frames only, so that no sample is ever split between calls.
        const DWORD room = c.destinationLength - c.destinationLength % blockAlign_;
        DWORD out = 0;
        if (parallel_.engaged()) return parallel_.Convert(c, room, ledger_);
        if (rateKnown_) Drain(c.destination, room, out);

        DWORD taken = ledger_.Begin(c);
        while (out < room && taken < c.sourceLength) {
            const DWORD slice = std::min(kFeedSlice, c.sourceLength - taken);
            if (!mp3wave::mpeg::FeedDecoder(decoder_.get(), c.source + taken, slice)) return MMSYSERR_NOMEM;
            parallel_.Offer(c.source + taken, slice);
            if (!WatchRate(c.source + taken, slice)) return MMSYSERR_NOMEM;
            taken += slice;
            if (rateKnown_ && parallel_.Decide(decoder_.get(), gapless_, c.source + taken, c.sourceLength - taken)) {
                // The parallel decoder has every byte of this call now.
                taken = c.sourceLength;
                parallel_.Drain(c.destination, room, out, c, ledger_);
                if (const MMRESULT failed = parallel_.failure(); failed != MMSYSERR_NOERROR) return failed;
                break;
            }
            if (rateKnown_) Drain(c.destination, room, out);
        }
        ledger_.Finish(c, taken, out, false);
        return MMSYSERR_NOERROR;
    }

private:
    // libmpg123 works out the gapless trim of a resampled stream by walking
    // every frame that the stream's Info tag claims, up to 2^32 of them: with a
    // forged count that takes the better part of a minute. So the trim is kept
    // only for a stream whose own rate is the output rate and whose claimed
    // length fits a 32-bit byte count; a stream that needs resampling from its first
    // frame on was described by a header that is not its own (a false sync
    // ahead of the real frames). A second decoder without gapless handling sees
    // the bytes first, and the real one decodes nothing until it has told.
    // False when the probe cannot be made or fed: the stream then fails, since
    // without it the trim would be left out of a stream that has one.
    bool WatchRate(const BYTE* bytes, DWORD count) {
        if (rateKnown_) return true;
        unsettledBytes_ += count;
        if (!rateProbe_) {
            mp3wave::mpeg::DecoderOptions options;
            options.gapless = false;
            rateProbe_.reset(mp3wave::mpeg::MakeDecoder(options));
            if (!rateProbe_) return false;
        }
        long rate = 0;
        int channels = 0, encoding = 0;
        if (!mp3wave::mpeg::FeedDecoder(rateProbe_.get(), bytes, count)) return false;
        if (mpg123_getformat(rateProbe_.get(), &rate, &channels, &encoding) == MPG123_OK) {
            mpg123_frameinfo info{};
            if (rate != long(rate_) || mpg123_info(rateProbe_.get(), &info) != MPG123_OK || info.rate != long(rate_) ||
                ClaimedPcmBytes(info) > kMaxClaimedPcm)
                DropGapless();
            else
                Settle();
        } else if (unsettledBytes_ >= kMaxUnsettled) {
            DropGapless();
        }
        return true;
    }
    // PCM bytes at the output format for the frames the Info tag claims, or 0
    // when it claims none.
    std::uint64_t ClaimedPcmBytes(const mpg123_frameinfo& info) {
        const off_t frames = mpg123_framelength(rateProbe_.get());
        if (frames <= 0) return 0;
        const std::uint64_t samplesPerFrame = mp3wave::mpeg::SamplesPerFrame(info.layer, info.version != MPG123_1_0);
        return std::uint64_t(frames) * samplesPerFrame * blockAlign_;
    }
    void DropGapless() {
        mpg123_param(decoder_.get(), MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
        gapless_ = false;
        Settle();
    }
    void Settle() {
        rateKnown_ = true;
        rateProbe_.reset();
    }

    // Moves decoded PCM into destination[out, room) until the decoder needs input
    // or the room is full.
    void Drain(BYTE* destination, DWORD room, DWORD& out) {
        while (out < room) {
            std::size_t done = 0;
            const int result = mpg123_read(decoder_.get(), destination + out, room - out, &done);
            out += static_cast<DWORD>(done);
            if (result == MPG123_OK || result == MPG123_NEW_FORMAT) continue;
            // MPG123_NEED_MORE, or a fault of one frame: libmpg123 goes on
            // with the next header once it has more input.
            break;
        }
    }

    DecoderHandle decoder_;
    DWORD rate_;
    DWORD blockAlign_;
    mp3wave::mpeg::FeedLedger ledger_;
    DecoderHandle rateProbe_;
    DWORD unsettledBytes_ = 0;
    bool rateKnown_ = false;
    bool gapless_ = true;
    mp3wave::mpeg::ParallelStream parallel_;
};

class DecoderInstance final : public AcmDriverInstance {
public:
    MMRESULT FormatSuggest(const WAVEFORMATEX* source, WAVEFORMATEX* destination, DWORD destinationSize,
                           DWORD flags) override {
        if (destinationSize < kPcmFormatSize) return MMSYSERR_INVALPARAM;
        if (!IsMpegSource(source)) return ACMERR_NOTPOSSIBLE;
        WORD channels = source->nChannels;
        DWORD rate = source->nSamplesPerSec;
        if ((flags & ACM_FORMATSUGGESTF_WFORMATTAG) && destination->wFormatTag != WAVE_FORMAT_PCM)
            return ACMERR_NOTPOSSIBLE;
        if (flags & ACM_FORMATSUGGESTF_NCHANNELS) {
            if (destination->nChannels != 1 && destination->nChannels != 2) return ACMERR_NOTPOSSIBLE;
            channels = destination->nChannels;
        }
        if (flags & ACM_FORMATSUGGESTF_NSAMPLESPERSEC) {
            if (!IsMpegRate(destination->nSamplesPerSec)) return ACMERR_NOTPOSSIBLE;
            rate = destination->nSamplesPerSec;
        }
        if ((flags & ACM_FORMATSUGGESTF_WBITSPERSAMPLE) && destination->wBitsPerSample != 16) return ACMERR_NOTPOSSIBLE;

        destination->wFormatTag = WAVE_FORMAT_PCM;
        destination->nChannels = channels;
        destination->nSamplesPerSec = rate;
        destination->wBitsPerSample = 16;
        destination->nBlockAlign = static_cast<WORD>(channels * 2);
        destination->nAvgBytesPerSec = rate * destination->nBlockAlign;
        if (destinationSize >= sizeof(WAVEFORMATEX)) destination->cbSize = 0;
        return MMSYSERR_NOERROR;
    }

    MMRESULT StreamOpen(const WAVEFORMATEX* source, const WAVEFORMATEX* destination, const WAVEFILTER* filter,
                        DWORD flags, std::unique_ptr<AcmDriverStream>* stream) override {
        if (filter != nullptr || !IsMpegSource(source) || !IsPcmOutput(destination)) return ACMERR_NOTPOSSIBLE;
        if (flags & ACM_STREAMOPENF_QUERY) return MMSYSERR_NOERROR;

        static std::once_flag init;
        std::call_once(init, [] { mpg123_init(); });
        mp3wave::mpeg::DecoderOptions options;
        options.rate = long(destination->nSamplesPerSec);
        options.channels = destination->nChannels;
        bool outOfMemory = false;
        DecoderHandle decoder(mp3wave::mpeg::MakeDecoder(options, &outOfMemory));
        if (!decoder) return outOfMemory ? MMSYSERR_NOMEM : ACMERR_NOTPOSSIBLE;
        *stream = std::make_unique<DecoderStream>(std::move(decoder), destination->nSamplesPerSec,
                                                  destination->nChannels);
        return MMSYSERR_NOERROR;
    }
};

class MpegAudioDecoderDriver final : public AcmDriver {
public:
    MMRESULT Details(ACMDRIVERDETAILSA* d) const override {
        d->fccType = ACMDRIVERDETAILS_FCCTYPE_AUDIOCODEC;
        d->fccComp = ACMDRIVERDETAILS_FCCCOMP_UNDEFINED;
        d->wMid = 0;
        d->wPid = 0;
        d->vdwACM = 0x04000000u;
        d->vdwDriver = 0x01000000u;
        d->fdwSupport = ACMDRIVERDETAILS_SUPPORTF_CODEC;
        d->cFormatTags = 2;
        d->cFilterTags = 0;
        d->hicon = nullptr;
        CopyText(d->szShortName, sizeof d->szShortName, "MPEG Audio Decoder");
        CopyText(d->szLongName, sizeof d->szLongName, "MPEG Audio Decoder (Layers I, II and III)");
        CopyText(d->szCopyright, sizeof d->szCopyright, "");
        CopyText(d->szLicensing, sizeof d->szLicensing, "Decoding by libmpg123 (LGPL 2.1).");
        CopyText(d->szFeatures, sizeof d->szFeatures,
                 "MPEG-1, MPEG-2 and MPEG-2.5 audio, Layers I, II and III, to 16-bit PCM; gapless.");
        return MMSYSERR_NOERROR;
    }

    std::vector<ACMFORMATTAGDETAILSA> FormatTags() const override {
        std::vector<ACMFORMATTAGDETAILSA> tags(2);
        tags[0].dwFormatTag = WAVE_FORMAT_PCM;
        tags[0].cbFormatSize = kPcmFormatSize;
        tags[0].fdwSupport = ACMDRIVERDETAILS_SUPPORTF_CODEC;
        tags[0].cStandardFormats = 2 * static_cast<DWORD>(std::size(mp3wave::mpeg::kMpegRates));
        CopyText(tags[0].szFormatTag, sizeof tags[0].szFormatTag, "PCM");
        tags[1].dwFormatTag = WAVE_FORMAT_MPEGLAYER3;
        tags[1].cbFormatSize = sizeof(MPEGLAYER3WAVEFORMAT);
        tags[1].fdwSupport = ACMDRIVERDETAILS_SUPPORTF_CODEC;
        tags[1].cStandardFormats = 0;
        CopyText(tags[1].szFormatTag, sizeof tags[1].szFormatTag, "MPEG Layer-3");
        return tags;
    }

    MMRESULT Open(std::unique_ptr<AcmDriverInstance>* instance) override {
        *instance = std::make_unique<DecoderInstance>();
        return MMSYSERR_NOERROR;
    }
};

}  // namespace

std::shared_ptr<AcmDriver> MakeMpegAudioDecoderDriver() { return std::make_shared<MpegAudioDecoderDriver>(); }

}  // namespace winapi
