// The codec stream: libmpg123's feeder at one fixed output format.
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
// - What a call reports used follows the contract written at Conversion, kept
//   by one FeedLedger for this decoder and its parallel side.
// - Damaged data: libmpg123 resyncs on the next good header, with no limit on
//   the bytes skipped.
// - Nothing is decoded before a second decoder, without gapless handling, has
//   found the stream's own format (or kMaxUnsettled bytes came first): only
//   then is it decided whether the trim is applied (see WatchRate). Bytes in
//   which that decoder finds no format give no PCM in the real one either.
#include "codec_stream.h"

#include <mpg123.h>

#include <algorithm>
#include <iterator>
#include <mutex>

#include "decoder_calls.h"
#include "decoder_setup.h"
#include "feed_ledger.h"
#include "frame_chain.h"
#include "parallel_stream.h"

namespace mp3wave::mpeg {
namespace {

constexpr std::uint32_t kFeedSlice = 16384;
// Bytes fed before the stream's own format is known, at most; past them the
// stream is decoded without the gapless trim.
constexpr std::uint32_t kMaxUnsettled = 1u << 20;
// The most PCM bytes a stream may claim through its Info tag for the trim to be
// worked out: what a 32-bit byte count holds.
constexpr std::uint64_t kMaxClaimedPcm = 0xFFFFFFFFull;

struct HandleDeleter {
    void operator()(mpg123_handle* handle) const noexcept { mpg123_delete(handle); }
};
using DecoderHandle = std::unique_ptr<mpg123_handle, HandleDeleter>;

}  // namespace

bool IsMpegRate(std::uint32_t rate) {
    return std::find(std::begin(kMpegRates), std::end(kMpegRates), long(rate)) != std::end(kMpegRates);
}

bool IsMpegSource(const AudioFormat& source) {
    return source.formatTag == kFormatMpegLayer3 && (source.channels == 1 || source.channels == 2) &&
           IsMpegRate(source.samplesPerSecond);
}

bool IsPcmOutput(const AudioFormat& format) {
    return format.formatTag == kFormatPcm && (format.channels == 1 || format.channels == 2) &&
           format.bitsPerSample == 16 && IsMpegRate(format.samplesPerSecond) &&
           format.blockAlign == format.channels * 2 &&
           format.averageBytesPerSecond == format.samplesPerSecond * format.blockAlign;
}

bool SuggestPcmOutput(const AudioFormat& source, const PcmRequest& request, AudioFormat* destination) {
    if (!IsMpegSource(source)) return false;
    std::uint16_t channels = source.channels;
    std::uint32_t rate = source.samplesPerSecond;
    if (request.formatTag && destination->formatTag != kFormatPcm) return false;
    if (request.channels) {
        if (destination->channels != 1 && destination->channels != 2) return false;
        channels = destination->channels;
    }
    if (request.samplesPerSecond) {
        if (!IsMpegRate(destination->samplesPerSecond)) return false;
        rate = destination->samplesPerSecond;
    }
    if (request.bitsPerSample && destination->bitsPerSample != 16) return false;

    destination->formatTag = kFormatPcm;
    destination->channels = channels;
    destination->samplesPerSecond = rate;
    destination->bitsPerSample = 16;
    destination->blockAlign = static_cast<std::uint16_t>(channels * 2);
    destination->averageBytesPerSecond = rate * destination->blockAlign;
    return true;
}

class CodecStream::Decoding {
public:
    Decoding(DecoderHandle decoder, std::uint32_t rate, std::uint16_t channels)
        : decoder_(std::move(decoder)), rate_(rate), blockAlign_(channels * 2u), parallel_(rate, channels) {}

    CodecStatus Size(std::uint32_t bytes, SizeQuery query, std::uint32_t* result) const {
        // The fewest source bytes per sample come with 8 kbit/s streams (MPEG-2
        // and 2.5, Layers II and III): 8 * rate / 8000 samples per byte at the
        // source's rate, so rate_ / 1000 at the output rate whatever the source
        // rate. The slack covers output still held from the call before: frames
        // of at most 1152 samples at 8 kHz or more.
        const std::uint64_t slackFrames = 4 * (1152ull * rate_ / 8000 + 1);
        std::uint64_t value;
        if (query == SizeQuery::Source) {
            const std::uint64_t frames = (std::uint64_t{bytes} * rate_ + 999) / 1000 + slackFrames;
            value = frames * blockAlign_;
        } else {
            // The most source bytes per output sample: 448 kbit/s at the output rate.
            const std::uint64_t frames = bytes / blockAlign_;
            value = (frames * 56000 + rate_ - 1) / rate_ + 2 * 2881;
        }
        if (value == 0 || value > 0xFFFFFFFFull) return CodecStatus::NotPossible;
        *result = static_cast<std::uint32_t>(value);
        return CodecStatus::Ok;
    }

    CodecStatus Convert(Conversion& c) {
        // Whole sample frames only, so that no sample is ever split between calls.
        const std::uint32_t room = c.destinationLength - c.destinationLength % blockAlign_;
        std::uint32_t out = 0;
        if (parallel_.engaged()) return parallel_.Convert(c, room, ledger_);
        if (rateKnown_) Drain(c.destination, room, out);

        std::uint32_t taken = ledger_.Begin(c);
        while (out < room && taken < c.sourceLength) {
            const std::uint32_t slice = std::min(kFeedSlice, c.sourceLength - taken);
            if (!FeedDecoder(decoder_.get(), c.source + taken, slice)) return CodecStatus::OutOfMemory;
            parallel_.Offer(c.source + taken, slice);
            if (!WatchRate(c.source + taken, slice)) return CodecStatus::OutOfMemory;
            taken += slice;
            if (rateKnown_ && parallel_.Decide(decoder_.get(), gapless_, c.source + taken, c.sourceLength - taken)) {
                // The parallel decoder has every byte of this call now.
                taken = c.sourceLength;
                parallel_.Drain(c.destination, room, out, c, ledger_);
                if (const CodecStatus failed = parallel_.failure(); failed != CodecStatus::Ok) return failed;
                break;
            }
            if (rateKnown_) Drain(c.destination, room, out);
        }
        ledger_.Finish(c, taken, out, false);
        return CodecStatus::Ok;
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
    bool WatchRate(const std::uint8_t* bytes, std::uint32_t count) {
        if (rateKnown_) return true;
        unsettledBytes_ += count;
        if (!rateProbe_) {
            DecoderOptions options;
            options.gapless = false;
            rateProbe_.reset(MakeDecoder(options));
            if (!rateProbe_) return false;
        }
        long rate = 0;
        int channels = 0, encoding = 0;
        if (!FeedDecoder(rateProbe_.get(), bytes, count)) return false;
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
        const std::uint64_t samplesPerFrame = SamplesPerFrame(info.layer, info.version != MPG123_1_0);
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
    void Drain(std::uint8_t* destination, std::uint32_t room, std::uint32_t& out) {
        while (out < room) {
            std::size_t done = 0;
            const int result = mpg123_read(decoder_.get(), destination + out, room - out, &done);
            out += static_cast<std::uint32_t>(done);
            if (result == MPG123_OK || result == MPG123_NEW_FORMAT) continue;
            // MPG123_NEED_MORE, or a fault of one frame: libmpg123 goes on
            // with the next header once it has more input.
            break;
        }
    }

    DecoderHandle decoder_;
    std::uint32_t rate_;
    std::uint32_t blockAlign_;
    FeedLedger ledger_;
    DecoderHandle rateProbe_;
    std::uint32_t unsettledBytes_ = 0;
    bool rateKnown_ = false;
    bool gapless_ = true;
    ParallelStream parallel_;
};

CodecStream::CodecStream(std::unique_ptr<Decoding> decoding) : decoding_(std::move(decoding)) {}
CodecStream::~CodecStream() = default;

CodecStatus CodecStream::Open(std::uint32_t rate, std::uint16_t channels, std::unique_ptr<CodecStream>* stream) {
    stream->reset();
    if (!IsMpegRate(rate) || (channels != 1 && channels != 2)) return CodecStatus::NotPossible;
    try {
        static std::once_flag init;
        std::call_once(init, [] { mpg123_init(); });
        DecoderOptions options;
        options.rate = long(rate);
        options.channels = channels;
        bool outOfMemory = false;
        DecoderHandle decoder(MakeDecoder(options, &outOfMemory));
        if (!decoder) return outOfMemory ? CodecStatus::OutOfMemory : CodecStatus::NotPossible;
        stream->reset(new CodecStream(std::make_unique<Decoding>(std::move(decoder), rate, channels)));
        return CodecStatus::Ok;
    } catch (...) {
        return CodecStatus::OutOfMemory;
    }
}

CodecStatus CodecStream::Size(std::uint32_t bytes, SizeQuery query, std::uint32_t* result) const {
    return decoding_->Size(bytes, query, result);
}

CodecStatus CodecStream::Convert(Conversion& conversion) {
    try {
        return decoding_->Convert(conversion);
    } catch (...) {
        return CodecStatus::OutOfMemory;
    }
}

}  // namespace mp3wave::mpeg
