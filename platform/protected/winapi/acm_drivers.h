// The side of the codec manager that drivers see: the interface a codec driver
// implements, and the calls that change the process-wide driver list. The
// process starts with one driver installed, the MPEG audio decoder; tests add
// drivers of their own, remove them, and put the default list back.
#pragma once

#include <memory>
#include <vector>

#include "winapi/acm.h"

namespace winapi {

// One acmStreamConvert call as the driver's stream sees it. The driver sets the
// two used counts; the manager reports them in the header and sets
// ACMSTREAMHEADER_STATUSF_DONE when the call answers 0 and `done` is still true.
// The MPEG audio decoder's contract for these calls (unused bytes, END calls
// repeated over a block that gave nothing) is written at its own call record,
// mp3wave::mpeg::Conversion (decoder/codec_stream.h).
struct AcmConversion {
    const BYTE* source = nullptr;
    DWORD sourceLength = 0;
    BYTE* destination = nullptr;
    DWORD destinationLength = 0;
    DWORD flags = 0;  // ACM_STREAMCONVERTF_*
    DWORD sourceUsed = 0;
    DWORD destinationUsed = 0;
    bool done = true;
};

// A conversion stream of an open driver. Destroyed by acmStreamClose.
class AcmDriverStream {
public:
    virtual ~AcmDriverStream() = default;
    // acmStreamSize: ACM_STREAMSIZEF_SOURCE asks for the destination bytes that
    // `bytes` source bytes can need, ACM_STREAMSIZEF_DESTINATION the other way.
    virtual MMRESULT Size(DWORD bytes, DWORD flags, DWORD* result) = 0;
    // acmStreamPrepareHeader, after the manager checked the header.
    virtual MMRESULT Prepare(const ACMSTREAMHEADER& header) {
        (void)header;
        return MMSYSERR_NOERROR;
    }
    virtual MMRESULT Convert(AcmConversion& conversion) = 0;
};

// An open driver (acmDriverOpen); destroyed by acmDriverClose.
class AcmDriverInstance {
public:
    virtual ~AcmDriverInstance() = default;
    virtual MMRESULT FormatSuggest(const WAVEFORMATEX* source, WAVEFORMATEX* destination, DWORD destinationSize,
                                   DWORD flags) = 0;
    // With ACM_STREAMOPENF_QUERY in `flags` only answers, and `stream` is null;
    // otherwise a success puts the new stream in *stream.
    virtual MMRESULT StreamOpen(const WAVEFORMATEX* source, const WAVEFORMATEX* destination, const WAVEFILTER* filter,
                                DWORD flags, std::unique_ptr<AcmDriverStream>* stream) = 0;
};

// An installed driver.
class AcmDriver {
public:
    virtual ~AcmDriver() = default;
    // Fills every field but cbStruct. A failure leaves the caller's record as it was.
    virtual MMRESULT Details(ACMDRIVERDETAILSA* details) const = 0;
    // The fdwSupport flags that come with the enumeration, even where Details fails.
    virtual DWORD SupportFlags() const {
        ACMDRIVERDETAILSA details{};
        return Details(&details) == MMSYSERR_NOERROR ? details.fdwSupport : 0;
    }
    // The format tags, each filled but for cbStruct; dwFormatTagIndex is set by the manager.
    virtual std::vector<ACMFORMATTAGDETAILSA> FormatTags() const = 0;
    virtual MMRESULT Open(std::unique_ptr<AcmDriverInstance>* instance) = 0;
};

// Adds a driver at the end of the list (or at its front) and returns its identifier.
HACMDRIVERID AddAcmDriver(std::shared_ptr<AcmDriver> driver, bool atFront = false);
// Removes a driver from the list; its open handles and streams stay usable until
// they are closed. False when no such driver is listed.
bool RemoveAcmDriver(HACMDRIVERID id);
// Removes every driver.
void ClearAcmDrivers();
// Puts back the list the process starts with: the MPEG audio decoder alone.
void RestoreDefaultAcmDrivers();

// The MPEG audio decoder: MPEG-1, 2 and 2.5, Layers I to III, to 16-bit PCM.
std::shared_ptr<AcmDriver> MakeMpegAudioDecoderDriver();

}  // namespace winapi
