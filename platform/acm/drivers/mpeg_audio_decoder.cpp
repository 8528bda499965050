// The MPEG audio decoder driver: the codec manager's side of the decoder's
// codec stream (decoder/codec_stream.h), which does the decoding. The driver
// describes the codec, checks and suggests formats, and maps the stream's
// calls and answers onto the manager's records and status codes.
#include <cstring>

#include "../../../decoder/codec_description.h"
#include "../../../decoder/codec_stream.h"
#include "../../../decoder/frame_chain.h"
#include "winapi/acm.h"
#include "winapi/acm_drivers.h"

namespace winapi {
namespace {

namespace mpeg = mp3wave::mpeg;

// Presents the MPEG decoder to the codec manager as a driver with three levels: the driver
// describes the codec and opens instances, an instance checks formats and opens streams, and a
// stream converts blocks. Each level translates between Windows records and the mpeg types and
// leaves the decoding to mpeg::CodecStream. Results are written to the caller's records only after
// the mpeg side has succeeded. The format tags must have equal values on both sides, since they
// cross over unchanged.
static_assert(WAVE_FORMAT_PCM == mpeg::kFormatPcm && WAVE_FORMAT_MPEGLAYER3 == mpeg::kFormatMpegLayer3);

// Stops the build if the packing of the Windows structure ever gives another size than the mpeg
// side works with.
static_assert(sizeof(MPEGLAYER3WAVEFORMAT) == mpeg::kMpegLayer3FormatBytes);

constexpr DWORD kPcmFormatSize = mpeg::kPcmFormatBytes;

// Cuts text that is too long and always ends it with a zero; strncpy fills the rest of the field
// with zeros. `size` must be at least 1, as size - 1 would wrap round at 0.
void CopyText(char* field, std::size_t size, const char* text) {
    std::strncpy(field, text, size - 1);
    field[size - 1] = '\0';
}

// NotPossible leaves the switch for the shared return, which also covers a value outside the
// enumerators. With no default label, a compiler can warn when a new status is not handled here.
MMRESULT StatusOf(mpeg::CodecStatus status) {
    switch (status) {
        case mpeg::CodecStatus::Ok: return MMSYSERR_NOERROR;
        case mpeg::CodecStatus::OutOfMemory: return MMSYSERR_NOMEM;
        case mpeg::CodecStatus::Failed: return MMSYSERR_ERROR;
        case mpeg::CodecStatus::NotPossible: break;
    }
    return ACMERR_NOTPOSSIBLE;
}

// Owns one codec stream for as long as the manager keeps the driver stream. It holds no state of
// its own, so everything carried from one block to the next lives in the codec stream.
class DecoderStream final : public AcmDriverStream {
public:
    explicit DecoderStream(std::unique_ptr<mpeg::CodecStream> stream) : stream_(std::move(stream)) {}

    MMRESULT Size(DWORD bytes, DWORD flags, DWORD* result) override {
        // Anything other than the source query counts as a destination query; acmStreamSize has
        // already refused other query values.
        const mpeg::SizeQuery query = (flags & ACM_STREAMSIZEF_QUERYMASK) == ACM_STREAMSIZEF_SOURCE
                                          ? mpeg::SizeQuery::Source
                                          : mpeg::SizeQuery::Destination;
        std::uint32_t value = 0;
        const mpeg::CodecStatus status = stream_->Size(bytes, query, &value);
        // A failed query leaves the caller's result as it was.
        if (status == mpeg::CodecStatus::Ok) *result = value;
        return StatusOf(status);
    }

    MMRESULT Convert(AcmConversion& c) override {
        mpeg::Conversion conversion;
        conversion.source = c.source;
        conversion.sourceLength = c.sourceLength;
        conversion.destination = c.destination;
        conversion.destinationLength = c.destinationLength;
        // Start and end are the two flags handed on; block alignment has no counterpart in this
        // record.
        conversion.start = (c.flags & ACM_STREAMCONVERTF_START) != 0;
        conversion.end = (c.flags & ACM_STREAMCONVERTF_END) != 0;
        const mpeg::CodecStatus status = stream_->Convert(conversion);
        if (status == mpeg::CodecStatus::Ok) {
            c.sourceUsed = conversion.sourceUsed;
            c.destinationUsed = conversion.destinationUsed;
            c.done = conversion.done;
        }
        return StatusOf(status);
    }

private:
    std::unique_ptr<mpeg::CodecStream> stream_;
};

class DecoderInstance final : public AcmDriverInstance {
public:
    // The destination is input as well as output: its present contents seed the suggestion, and
    // the flags tell which of its fields the caller insists on. It is rewritten only on success,
    // so the manager can offer the same request to the next driver after a refusal.
    MMRESULT FormatSuggest(const WAVEFORMATEX* source, WAVEFORMATEX* destination, DWORD destinationSize,
                           DWORD flags) override {
        if (destinationSize < kPcmFormatSize) return MMSYSERR_INVALPARAM;
        mpeg::PcmRequest request;
        request.formatTag = (flags & ACM_FORMATSUGGESTF_WFORMATTAG) != 0;
        request.channels = (flags & ACM_FORMATSUGGESTF_NCHANNELS) != 0;
        request.samplesPerSecond = (flags & ACM_FORMATSUGGESTF_NSAMPLESPERSEC) != 0;
        request.bitsPerSample = (flags & ACM_FORMATSUGGESTF_WBITSPERSAMPLE) != 0;
        mpeg::AudioFormat suggested = mpeg::AudioFormatOf(*destination);
        if (!mpeg::SuggestPcmOutput(mpeg::AudioFormatOf(*source), request, &suggested)) return ACMERR_NOTPOSSIBLE;

        mpeg::WritePcmFormat(suggested, destination, destinationSize);
        return MMSYSERR_NOERROR;
    }

    MMRESULT StreamOpen(const WAVEFORMATEX* source, const WAVEFORMATEX* destination, const WAVEFILTER* filter,
                        DWORD flags, std::unique_ptr<AcmDriverStream>* stream) override {
        // The order matters to nothing but cost: one failed test is enough, and a filter is
        // refused whatever the formats are.
        if (filter != nullptr || !mpeg::IsMpegSource(mpeg::AudioFormatOf(*source)) ||
            !mpeg::IsPcmOutput(mpeg::AudioFormatOf(*destination)))
            return ACMERR_NOTPOSSIBLE;
        // A query ends here, before `stream` is touched, because the manager passes null for it.
        if (flags & ACM_STREAMOPENF_QUERY) return MMSYSERR_NOERROR;

        std::unique_ptr<mpeg::CodecStream> opened;
        // The source format is not passed on; the decoder is set up from the output rate and
        // channel count.
        const mpeg::CodecStatus status = mpeg::CodecStream::Open(destination->nSamplesPerSec, destination->nChannels,
                                                                 &opened);
        if (status != mpeg::CodecStatus::Ok) return StatusOf(status);
        *stream = std::make_unique<DecoderStream>(std::move(opened));
        return MMSYSERR_NOERROR;
    }
};

class MpegAudioDecoderDriver final : public AcmDriver {
public:
    // cbStruct is left alone here, since acmDriverDetailsA sets it to the size it copies out.
    MMRESULT Details(ACMDRIVERDETAILSA* d) const override {
        d->fccType = ACMDRIVERDETAILS_FCCTYPE_AUDIOCODEC;
        d->fccComp = ACMDRIVERDETAILS_FCCCOMP_UNDEFINED;
        d->wMid = 0;
        d->wPid = 0;
        d->vdwACM = mpeg::kCodecManagerVersion;
        d->vdwDriver = mpeg::kCodecDriverVersion;
        d->fdwSupport = ACMDRIVERDETAILS_SUPPORTF_CODEC;
        d->cFormatTags = mpeg::kCodecFormatTagCount;
        d->cFilterTags = 0;
        d->hicon = nullptr;
        CopyText(d->szShortName, sizeof d->szShortName, mpeg::kCodecShortName);
        CopyText(d->szLongName, sizeof d->szLongName, mpeg::kCodecLongName);
        CopyText(d->szCopyright, sizeof d->szCopyright, "");
        CopyText(d->szLicensing, sizeof d->szLicensing, mpeg::kCodecLicensing);
        CopyText(d->szFeatures, sizeof d->szFeatures, mpeg::kCodecFeatures);
        return MMSYSERR_NOERROR;
    }

    // Builds a fresh list at each call. cbStruct and dwFormatTagIndex stay unset because EnumTags
    // fills them in for each caller.
    std::vector<ACMFORMATTAGDETAILSA> FormatTags() const override {
        std::vector<ACMFORMATTAGDETAILSA> tags;
        for (const mpeg::FormatTagDescription& described : mpeg::kCodecFormatTags) {
            ACMFORMATTAGDETAILSA& tag = tags.emplace_back();
            tag.dwFormatTag = described.formatTag;
            tag.cbFormatSize = described.formatBytes;
            tag.fdwSupport = ACMDRIVERDETAILS_SUPPORTF_CODEC;
            tag.cStandardFormats = described.standardFormats;
            CopyText(tag.szFormatTag, sizeof tag.szFormatTag, described.name);
        }
        return tags;
    }

    // An instance holds no data, so any number of them can be open on one driver.
    MMRESULT Open(std::unique_ptr<AcmDriverInstance>* instance) override {
        *instance = std::make_unique<DecoderInstance>();
        return MMSYSERR_NOERROR;
    }
};

}  // namespace

std::shared_ptr<AcmDriver> MakeMpegAudioDecoderDriver() { return std::make_shared<MpegAudioDecoderDriver>(); }

}  // namespace winapi
