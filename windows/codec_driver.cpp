// The DLL's own MPEG audio codec driver: the codec manager's messages mapped
// onto the decoder's codec stream, its records and status codes onto the
// manager's. The driver keeps nothing of its own between messages: an open
// driver has no state, and each stream lives in its stream instance record.
#include "codec_driver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "../decoder/codec_description.h"
#include "../decoder/codec_stream.h"
#include "../decoder/frame_chain.h"
#include "acm_driver_side.h"

namespace mp3wave::windows {
namespace {

namespace mpeg = mp3wave::mpeg;

// The code below compares callers' tags with the platform's constants but reports and builds
// formats with the decoder's own. The two sets must therefore agree, and a difference stops the
// build here.
static_assert(WAVE_FORMAT_PCM == mpeg::kFormatPcm && WAVE_FORMAT_MPEGLAYER3 == mpeg::kFormatMpegLayer3);
static_assert(sizeof(MPEGLAYER3WAVEFORMAT) == mpeg::kMpegLayer3FormatBytes);

// The smallest wave format buffer that FormatDetails (by index) and FormatSuggest accept before
// WritePcmFormat writes into it.
constexpr DWORD kPcmFormatSize = mpeg::kPcmFormatBytes;
// Relies on PCM being entry 0 of the table, as the index choices in FormatTagDetails do too.
constexpr DWORD kPcmStandardFormats = mpeg::kCodecFormatTags[0].standardFormats;
// The value an open driver is known by; it has no state of its own.
constexpr LRESULT kOpenDriver = 1;

// N is deduced from the field, so text that is too long is cut to N - 1 characters and still
// terminated: "abcdef" into a field of 4 gives "abc". Characters after the terminator keep what
// they held.
template <std::size_t N>
void CopyText(WCHAR (&field)[N], const char* text) {
    std::size_t i = 0;
    // The cast stops sign extension where char is signed: byte 0xE9 becomes 0x00E9, not 0xFFE9.
    for (; i + 1 < N && text[i] != '\0'; ++i) field[i] = static_cast<unsigned char>(text[i]);
    field[i] = L'\0';
}

MMRESULT StatusOf(mpeg::CodecStatus status) {
    switch (status) {
        case mpeg::CodecStatus::Ok: return MMSYSERR_NOERROR;
        case mpeg::CodecStatus::OutOfMemory: return MMSYSERR_NOMEM;
        case mpeg::CodecStatus::Failed: return MMSYSERR_ERROR;
        // Leaves the switch for the return below, which also answers for a value outside the
        // enumerators.
        case mpeg::CodecStatus::NotPossible: break;
    }
    return ACMERR_NOTPOSSIBLE;
}

// Hands `full` to the caller's record, as much of it as the caller's cbStruct
// holds, and says in cbStruct how much that was.
template <typename Record>
MMRESULT Deliver(Record full, Record* caller) {
    // A shorter record gets only the leading fields that fit, and a longer one is left untouched
    // past the end of `full`. A cbStruct of 20 copies 20 bytes.
    const DWORD size = std::min<DWORD>(caller->cbStruct, sizeof full);
    // A size too small to hold cbStruct itself, zero included, is refused before anything is
    // written.
    if (size < sizeof full.cbStruct) return MMSYSERR_INVALPARAM;
    // Must come before the copy, which overwrites the caller's cbStruct with this one.
    full.cbStruct = size;
    std::memcpy(caller, &full, size);
    return MMSYSERR_NOERROR;
}

// Fills a complete zeroed record locally and leaves the fitting to Deliver, so no field here has
// to be checked against the caller's size.
MMRESULT DriverDetails(ACMDRIVERDETAILSW* caller) {
    ACMDRIVERDETAILSW d{};
    d.fccType = ACMDRIVERDETAILS_FCCTYPE_AUDIOCODEC;
    d.fccComp = ACMDRIVERDETAILS_FCCCOMP_UNDEFINED;
    d.wMid = 0;
    d.wPid = 0;
    d.vdwACM = mpeg::kCodecManagerVersion;
    d.vdwDriver = mpeg::kCodecDriverVersion;
    d.fdwSupport = ACMDRIVERDETAILS_SUPPORTF_CODEC;
    // The same count bounds the index in FormatTagDetails, so each tag announced here can be
    // queried there.
    d.cFormatTags = mpeg::kCodecFormatTagCount;
    d.cFilterTags = 0;
    d.hicon = nullptr;
    CopyText(d.szShortName, mpeg::kCodecShortName);
    CopyText(d.szLongName, mpeg::kCodecLongName);
    CopyText(d.szCopyright, "");
    CopyText(d.szLicensing, mpeg::kCodecLicensing);
    CopyText(d.szFeatures, mpeg::kCodecFeatures);
    return Deliver(d, caller);
}

// The format tag of index 0 (PCM) or 1 (MPEG Layer-3).
ACMFORMATTAGDETAILSW FormatTag(DWORD index) {
    // The index is not checked here; FormatTagDetails rejects one outside the table before
    // calling.
    const mpeg::FormatTagDescription& described = mpeg::kCodecFormatTags[index];
    ACMFORMATTAGDETAILSW tag{};
    tag.dwFormatTagIndex = index;
    tag.dwFormatTag = described.formatTag;
    tag.cbFormatSize = described.formatBytes;
    tag.fdwSupport = ACMDRIVERDETAILS_SUPPORTF_CODEC;
    tag.cStandardFormats = described.standardFormats;
    CopyText(tag.szFormatTag, described.name);
    return tag;
}

// Turns each kind of query into a table index, then answers them all the same way. An unknown tag
// becomes index 2, one past the two entries, and so fails the range check together with a caller's
// index that is too large.
MMRESULT FormatTagDetails(ACMFORMATTAGDETAILSW* caller, DWORD flags) {
    DWORD index;
    switch (flags & ACM_FORMATTAGDETAILSF_QUERYMASK) {
        case ACM_FORMATTAGDETAILSF_INDEX: index = caller->dwFormatTagIndex; break;
        case ACM_FORMATTAGDETAILSF_FORMATTAG:
            index = caller->dwFormatTag == WAVE_FORMAT_PCM ? 0 : caller->dwFormatTag == WAVE_FORMAT_MPEGLAYER3 ? 1 : 2;
            break;
        case ACM_FORMATTAGDETAILSF_LARGESTSIZE:
            // Any tag asks for the largest format of all: MPEG Layer-3's.
            index = caller->dwFormatTag == WAVE_FORMAT_PCM                                                        ? 0
                    : caller->dwFormatTag == WAVE_FORMAT_MPEGLAYER3 || caller->dwFormatTag == WAVE_FORMAT_UNKNOWN ? 1
                                                                                                                  : 2;
            break;
        default: return MMSYSERR_NOTSUPPORTED;
    }
    // Must precede FormatTag, which reads the table unchecked. A third entry in the table would
    // make 2 a valid index, so the choices above would then need another value for "unknown".
    if (index >= mpeg::kCodecFormatTagCount) return ACMERR_NOTPOSSIBLE;
    return Deliver(FormatTag(index), caller);
}

// "44100 Hz, 16-bit, stereo" and the like.
void DescribeFormat(const mpeg::AudioFormat& format, WCHAR (&text)[ACMFORMATDETAILS_FORMAT_CHARS]) {
    // As many characters as the wide field, so the limit snprintf applies here already fits the
    // field that CopyText fills.
    char line[ACMFORMATDETAILS_FORMAT_CHARS];
    if (format.formatTag == mpeg::kFormatPcm)
        std::snprintf(line, sizeof line, "%lu Hz, 16-bit, %s", static_cast<unsigned long>(format.samplesPerSecond),
                      format.channels == 1 ? "mono" : "stereo");
    else
        std::snprintf(line, sizeof line, "%lu Hz, %s", static_cast<unsigned long>(format.samplesPerSecond),
                      format.channels == 1 ? "mono" : "stereo");
    CopyText(text, line);
}

// The index query writes a wave format into the caller's buffer, while the format query only reads
// the one given. Both then fill the same descriptive fields. Every failure returns before the
// caller's record or buffer is changed.
MMRESULT FormatDetails(ACMFORMATDETAILSW* d, DWORD flags) {
    mpeg::AudioFormat format;
    switch (flags & ACM_FORMATDETAILSF_QUERYMASK) {
        case ACM_FORMATDETAILSF_INDEX: {
            // Only PCM has standard formats.
            if (d->dwFormatTag != WAVE_FORMAT_PCM || d->dwFormatIndex >= kPcmStandardFormats) return ACMERR_NOTPOSSIBLE;
            if (d->pwfx == nullptr || d->cbwfx < kPcmFormatSize) return MMSYSERR_INVALPARAM;
            mpeg::AudioFormat wanted;
            wanted.formatTag = mpeg::kFormatPcm;
            // An index holds both the rate and the channel count: even is mono, odd is stereo, and
            // each rate takes two in a row. Index 5 gives 5 % 2 + 1 = 2 channels at kMpegRates[5 /
            // 2], the entry at position 2.
            wanted.channels = static_cast<std::uint16_t>(d->dwFormatIndex % 2 + 1);
            wanted.samplesPerSecond = static_cast<std::uint32_t>(mpeg::kMpegRates[d->dwFormatIndex / 2]);
            // The listed format is completed by the function FormatSuggest also uses, from an MPEG
            // source of the same rate and channels, so both messages follow one rule for PCM
            // output.
            mpeg::AudioFormat source;
            source.formatTag = mpeg::kFormatMpegLayer3;
            source.channels = wanted.channels;
            source.samplesPerSecond = wanted.samplesPerSecond;
            if (!mpeg::SuggestPcmOutput(source, mpeg::PcmRequest{}, &wanted)) return ACMERR_NOTPOSSIBLE;
            mpeg::WritePcmFormat(wanted, d->pwfx, d->cbwfx);
            format = wanted;
            break;
        }
        case ACM_FORMATDETAILSF_FORMAT:
            if (d->pwfx == nullptr) return MMSYSERR_INVALPARAM;
            format = mpeg::AudioFormatOf(*d->pwfx);
            // Either side of a conversion can be described, so an MPEG format is accepted here
            // although the index query lists none.
            if (!mpeg::IsPcmOutput(format) && !mpeg::IsMpegSource(format)) return ACMERR_NOTPOSSIBLE;
            break;
        default: return MMSYSERR_NOTSUPPORTED;
    }
    // Taken from the wave format, so in a format query it replaces whatever tag the caller had put
    // in the record.
    d->dwFormatTag = format.formatTag;
    d->fdwSupport = ACMDRIVERDETAILS_SUPPORTF_CODEC;
    DescribeFormat(format, d->szFormat);
    return MMSYSERR_NOERROR;
}

// A template because the record comes in two layouts with the same field names; InLayoutOf picks
// which. The record is const, but the destination format it points to is written.
template <typename Suggest>
MMRESULT FormatSuggest(const Suggest* s) {
    if (s->cbwfxDst < kPcmFormatSize) return MMSYSERR_INVALPARAM;
    // Each flag marks a field of the destination format that the caller has fixed.
    mpeg::PcmRequest request;
    request.formatTag = (s->fdwSuggest & ACM_FORMATSUGGESTF_WFORMATTAG) != 0;
    request.channels = (s->fdwSuggest & ACM_FORMATSUGGESTF_NCHANNELS) != 0;
    request.samplesPerSecond = (s->fdwSuggest & ACM_FORMATSUGGESTF_NSAMPLESPERSEC) != 0;
    request.bitsPerSample = (s->fdwSuggest & ACM_FORMATSUGGESTF_WBITSPERSAMPLE) != 0;
    // Read before WritePcmFormat overwrites the same buffer, so fixed fields reach
    // SuggestPcmOutput with their values. With the rate flag set and 22050 in the destination,
    // `suggested` starts at 22050.
    mpeg::AudioFormat suggested = mpeg::AudioFormatOf(*s->pwfxDst);
    if (!mpeg::SuggestPcmOutput(mpeg::AudioFormatOf(*s->pwfxSrc), request, &suggested)) return ACMERR_NOTPOSSIBLE;
    mpeg::WritePcmFormat(suggested, s->pwfxDst, s->cbwfxDst);
    return MMSYSERR_NOERROR;
}

// StreamOpen stores the pointer in dwDriver and StreamClose sets it to zero, which comes back here
// as null.
template <typename Instance>
mpeg::CodecStream* StreamOf(const Instance* instance) {
    return reinterpret_cast<mpeg::CodecStream*>(instance->dwDriver);
}

template <typename Instance>
MMRESULT StreamOpen(Instance* instance) {
    // Checked before the query flag, so a query gets the same verdict on the formats as a real
    // open.
    if (instance->pwfltr != nullptr || !mpeg::IsMpegSource(mpeg::AudioFormatOf(*instance->pwfxSrc)) ||
        !mpeg::IsPcmOutput(mpeg::AudioFormatOf(*instance->pwfxDst)))
        return ACMERR_NOTPOSSIBLE;
    // A query creates no stream and leaves dwDriver as it was.
    if (instance->fdwOpen & ACM_STREAMOPENF_QUERY) return MMSYSERR_NOERROR;
    std::unique_ptr<mpeg::CodecStream> stream;
    // The stream is opened with the output rate and channels alone; the source format serves only
    // for the check above.
    const mpeg::CodecStatus status = mpeg::CodecStream::Open(instance->pwfxDst->nSamplesPerSec,
                                                             instance->pwfxDst->nChannels, &stream);
    if (status != mpeg::CodecStatus::Ok) return StatusOf(status);
    // Ownership passes to the instance record, and StreamClose must delete the stream. On the
    // failure path above, dwDriver is not written.
    instance->dwDriver = reinterpret_cast<DWORD_PTR>(stream.release());
    return MMSYSERR_NOERROR;
}

template <typename Instance>
MMRESULT StreamClose(Instance* instance) {
    // Deleting null does nothing, so an instance whose dwDriver is zero closes without error.
    delete StreamOf(instance);
    // Makes a later size or convert message on this record return MMSYSERR_INVALHANDLE instead of
    // reaching the deleted stream.
    instance->dwDriver = 0;
    return MMSYSERR_NOERROR;
}

// Answers in either direction: the length the caller knows is read from one field and the other is
// filled in. On failure neither length changes.
template <typename Instance>
MMRESULT StreamSize(const Instance* instance, ACMDRVSTREAMSIZE* size) {
    const mpeg::CodecStream* stream = StreamOf(instance);
    if (stream == nullptr) return MMSYSERR_INVALHANDLE;
    std::uint32_t value = 0;
    switch (size->fdwSize & ACM_STREAMSIZEF_QUERYMASK) {
        case ACM_STREAMSIZEF_SOURCE: {
            const mpeg::CodecStatus status = stream->Size(size->cbSrcLength, mpeg::SizeQuery::Source, &value);
            if (status == mpeg::CodecStatus::Ok) size->cbDstLength = value;
            return StatusOf(status);
        }
        case ACM_STREAMSIZEF_DESTINATION: {
            const mpeg::CodecStatus status = stream->Size(size->cbDstLength, mpeg::SizeQuery::Destination, &value);
            if (status == mpeg::CodecStatus::Ok) size->cbSrcLength = value;
            return StatusOf(status);
        }
        default: return MMSYSERR_INVALFLAG;
    }
}

template <typename Instance>
MMRESULT StreamConvert(const Instance* instance, ACMDRVSTREAMHEADER* header) {
    mpeg::CodecStream* stream = StreamOf(instance);
    if (stream == nullptr) return MMSYSERR_INVALHANDLE;
    // Carries data both ways: the buffers, lengths and flags go in, and Convert reports the bytes
    // it used in the same object.
    mpeg::Conversion conversion;
    conversion.source = header->pbSrc;
    conversion.sourceLength = header->cbSrcLength;
    conversion.destination = header->pbDst;
    conversion.destinationLength = header->cbDstLength;
    conversion.start = (header->fdwConvert & ACM_STREAMCONVERTF_START) != 0;
    conversion.end = (header->fdwConvert & ACM_STREAMCONVERTF_END) != 0;
    const mpeg::CodecStatus status = stream->Convert(conversion);
    if (status != mpeg::CodecStatus::Ok) return StatusOf(status);
    // The reported counts are capped at the caller's own lengths: 500 bytes used of a 417-byte
    // source would be reported as 417. A failed conversion returns earlier and leaves both fields
    // alone.
    header->cbSrcLengthUsed = std::min<DWORD>(conversion.sourceUsed, header->cbSrcLength);
    header->cbDstLengthUsed = std::min<DWORD>(conversion.destinationUsed, header->cbDstLength);
    return MMSYSERR_NOERROR;
}

// Calls `answer` with the record at `address` in the layout its cbStruct
// names: the naturally aligned one where that is its size and differs from
// the packed one, the packed one otherwise.
template <typename Packed, typename Aligned, typename Answer>
MMRESULT InLayoutOf(LPARAM address, Answer answer) {
    // The size has to be read before the layout is known, so cbStruct must lie at the same offset
    // in both records.
    auto* packed = reinterpret_cast<Packed*>(address);
    // Where both layouts have one size, cbStruct cannot tell them apart, and the branch is not
    // compiled at all. The callable is generic, so its body is built once for each layout in use.
    if constexpr (sizeof(Aligned) != sizeof(Packed)) {
        if (packed->cbStruct == sizeof(Aligned)) return answer(reinterpret_cast<Aligned*>(address));
    }
    return answer(packed);
}

// Return values have two meanings. For DRV_LOAD to DRV_OPEN, 1 is success and 0 refuses; for the
// ACMDM_* messages, 0 is MMSYSERR_NOERROR and other values are errors. A new case must follow the
// convention of its group.
LRESULT Answer(DWORD_PTR id, HDRVR driver, UINT message, LPARAM lParam1, LPARAM lParam2) {
    switch (message) {
        case DRV_LOAD:
        case DRV_FREE:
        case DRV_ENABLE:
        case DRV_DISABLE:
        case DRV_CLOSE: return 1;
        case DRV_OPEN: {
            // No description: opened to be configured.
            auto* description = reinterpret_cast<ACMDRVOPENDESCW*>(lParam2);
            if (description == nullptr) return kOpenDriver;
            // Zero refuses the open, because this driver serves audio codec requests only.
            if (description->fccType != ACMDRIVERDETAILS_FCCTYPE_AUDIOCODEC) return 0;
            description->dwError = MMSYSERR_NOERROR;
            return kOpenDriver;
        }
        case DRV_INSTALL:
        case DRV_REMOVE: return DRVCNF_OK;
        case DRV_QUERYCONFIGURE: return 0;  // nothing to configure
        case DRV_CONFIGURE: return DRVCNF_CANCEL;
        case ACMDM_DRIVER_DETAILS: return DriverDetails(reinterpret_cast<ACMDRIVERDETAILSW*>(lParam1));
        case ACMDM_FORMATTAG_DETAILS:
            return FormatTagDetails(reinterpret_cast<ACMFORMATTAGDETAILSW*>(lParam1), static_cast<DWORD>(lParam2));
        case ACMDM_FORMAT_DETAILS:
            return FormatDetails(reinterpret_cast<ACMFORMATDETAILSW*>(lParam1), static_cast<DWORD>(lParam2));
        case ACMDM_FORMAT_SUGGEST:
            return InLayoutOf<ACMDRVFORMATSUGGEST, AlignedAcmDrvFormatSuggest>(
                lParam1, [](const auto* suggest) { return FormatSuggest(suggest); });
        case ACMDM_STREAM_OPEN:
            return InLayoutOf<ACMDRVSTREAMINSTANCE, AlignedAcmDrvStreamInstance>(
                lParam1, [](auto* instance) { return StreamOpen(instance); });
        case ACMDM_STREAM_CLOSE:
            return InLayoutOf<ACMDRVSTREAMINSTANCE, AlignedAcmDrvStreamInstance>(
                lParam1, [](auto* instance) { return StreamClose(instance); });
        case ACMDM_STREAM_SIZE:
            return InLayoutOf<ACMDRVSTREAMINSTANCE, AlignedAcmDrvStreamInstance>(lParam1, [&](const auto* instance) {
                return StreamSize(instance, reinterpret_cast<ACMDRVSTREAMSIZE*>(lParam2));
            });
        case ACMDM_STREAM_CONVERT:
            return InLayoutOf<ACMDRVSTREAMINSTANCE, AlignedAcmDrvStreamInstance>(lParam1, [&](const auto* instance) {
                return StreamConvert(instance, reinterpret_cast<ACMDRVSTREAMHEADER*>(lParam2));
            });
        // A synchronous stream has nothing queued to give back.
        case ACMDM_STREAM_RESET: return MMSYSERR_NOERROR;
        // The codec manager prepares the headers itself.
        case ACMDM_STREAM_PREPARE:
        case ACMDM_STREAM_UNPREPARE: return MMSYSERR_NOTSUPPORTED;
        default:
            // DefDriverProc returns zero for messages it does not know, which the codec manager
            // would read as success, so unhandled messages in this range get an explicit error.
            if (message >= ACMDM_USER) return MMSYSERR_NOTSUPPORTED;
            return DefDriverProc(id, driver, message, lParam1, lParam2);
    }
}

}  // namespace

LRESULT CALLBACK CodecDriverProc(DWORD_PTR id, HDRVR driver, UINT message, LPARAM lParam1, LPARAM lParam2) {
    // No exception goes back into the codec manager.
    try {
        return Answer(id, driver, message, lParam1, lParam2);
    } catch (const std::bad_alloc&) {
        // The same code StatusOf gives for OutOfMemory, so a failed allocation looks alike to the
        // manager whether it was thrown or returned as a status.
        return MMSYSERR_NOMEM;
    } catch (...) {
        return MMSYSERR_ERROR;
    }
}

}  // namespace mp3wave::windows
