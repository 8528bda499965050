// Walks over the installed codec drivers: the PCM format suggestion, the
// conversion stream open, and the search for an MPEG Layer-3 decoder. Each walk
// keeps at most one driver open at a time, passes over the excluded driver and
// holds the driver-list lock throughout.
#include "acm/driver_select.h"

#include <cstring>

#include "acm/acm_handles.h"
#include "acm/driver_lock.h"

namespace mp3wave {

// Passed over by every driver walk, matched exactly on its long name
// (docs/compatibility.md).
const char ExcludedDriverName[] = "Creative MP3 CODEC";

namespace {

// A driver offering none of these support bits (only hardware or local) does
// not count as an MPEG Layer-3 decoder (docs/compatibility.md).
constexpr DWORD kCountingSupport = ACMDRIVERDETAILS_SUPPORTF_CODEC | ACMDRIVERDETAILS_SUPPORTF_CONVERTER |
                                   ACMDRIVERDETAILS_SUPPORTF_FILTER | ACMDRIVERDETAILS_SUPPORTF_ASYNC |
                                   ACMDRIVERDETAILS_SUPPORTF_DISABLED;

struct SuggestSearch {
    MMRESULT result;
    HACMDRIVER driver;
    LPWAVEFORMATEX source;
    LPWAVEFORMATEX destination;
    DWORD destinationSize;
    DWORD flags;
};

struct StreamSearch {
    LPHACMSTREAM stream;
    HACMDRIVER driver;
    LPWAVEFORMATEX source;
    LPWAVEFORMATEX destination;
    LPWAVEFILTER filter;
    DWORD_PTR callback;
    DWORD_PTR instance;
    DWORD flags;
    MMRESULT result;
};

// Fills the fields a driver may leave 0, each from the ones before it; a
// field the driver set stays, even when it disagrees (docs/compatibility.md).
void CompletePcmFormat(WAVEFORMATEX* format) {
    if (format->wBitsPerSample == 0) format->wBitsPerSample = 16;
    if (format->nBlockAlign == 0)
        format->nBlockAlign = static_cast<WORD>(DWORD{format->wBitsPerSample} * format->nChannels / 8);
    if (format->nAvgBytesPerSec == 0) format->nAvgBytesPerSec = DWORD{format->nBlockAlign} * format->nSamplesPerSec;
}

BOOL CALLBACK SuggestCallback(HACMDRIVERID id, DWORD_PTR instance, DWORD /*support*/) {
    auto* search = reinterpret_cast<SuggestSearch*>(instance);
    if (IsExcludedDriver(id)) return TRUE;
    HACMDRIVER opened = nullptr;
    if (acmDriverOpen(&opened, id, 0) != MMSYSERR_NOERROR) return TRUE;
    search->driver = opened;
    const MMRESULT answer = acmFormatSuggest(opened, search->source, search->destination, search->destinationSize,
                                             search->flags);
    acmDriverClose(opened, 0);
    search->driver = nullptr;
    if (answer != MMSYSERR_NOERROR) return TRUE;
    CompletePcmFormat(search->destination);
    search->result = MMSYSERR_NOERROR;
    return FALSE;
}

BOOL CALLBACK StreamCallback(HACMDRIVERID id, DWORD_PTR instance, DWORD /*support*/) {
    auto* search = reinterpret_cast<StreamSearch*>(instance);
    if (IsExcludedDriver(id)) return TRUE;
    UniqueAcmDriver opened;
    HACMDRIVER handle = nullptr;
    if (acmDriverOpen(&handle, id, 0) != MMSYSERR_NOERROR) return TRUE;
    opened.reset(handle);
    const MMRESULT answer = acmStreamOpen(search->stream, opened.get(), search->source, search->destination,
                                          search->filter, search->callback, search->instance, search->flags);
    if (answer != MMSYSERR_NOERROR) return TRUE;  // `opened` closes the driver
    search->result = MMSYSERR_NOERROR;
    // A query leaves no stream, and the driver closes here; a real stream keeps it.
    if (!(search->flags & ACM_STREAMOPENF_QUERY)) search->driver = opened.release();
    return FALSE;
}

struct TagSearch {
    bool found;
};

BOOL CALLBACK TagCallback(HACMDRIVERID, LPACMFORMATTAGDETAILSA details, DWORD_PTR instance, DWORD) {
    if (details->dwFormatTag != WAVE_FORMAT_MPEGLAYER3) return TRUE;
    reinterpret_cast<TagSearch*>(instance)->found = true;
    return FALSE;
}

BOOL CALLBACK CodecCallback(HACMDRIVERID id, DWORD_PTR instance, DWORD support) {
    auto* found = reinterpret_cast<bool*>(instance);
    if ((support & kCountingSupport) == 0) return TRUE;
    if (IsExcludedDriver(id)) return TRUE;
    HACMDRIVER opened = nullptr;
    if (acmDriverOpen(&opened, id, 0) != MMSYSERR_NOERROR || opened == nullptr) return TRUE;
    TagSearch tags{false};
    ACMFORMATTAGDETAILSA details;
    std::memset(&details, 0, sizeof details);
    details.cbStruct = sizeof details;
    acmFormatTagEnumA(opened, &details, TagCallback, reinterpret_cast<DWORD_PTR>(&tags), 0);
    acmDriverClose(opened, 0);
    if (!tags.found) return TRUE;
    *found = true;
    return FALSE;
}

}  // namespace

bool IsExcludedDriver(HACMDRIVERID id) {
    ACMDRIVERDETAILSA details;
    std::memset(&details, 0, sizeof details);
    details.cbStruct = sizeof details;
    acmDriverDetailsA(id, &details, 0);
    // The long name is bounded by its field even if a driver left it unterminated.
    return std::strncmp(details.szLongName, ExcludedDriverName, sizeof details.szLongName) == 0;
}

MMRESULT SuggestPcmFormat(HACMDRIVER driver, LPWAVEFORMATEX source, LPWAVEFORMATEX destination, DWORD destinationSize,
                          DWORD flags) {
    DriverWalkLock lock;
    if (driver != nullptr) return acmFormatSuggest(driver, source, destination, destinationSize, flags);
    SuggestSearch search{ACMERR_NOTPOSSIBLE, nullptr, source, destination, destinationSize, flags};
    acmDriverEnum(SuggestCallback, reinterpret_cast<DWORD_PTR>(&search), 0);
    return search.result;
}

MMRESULT OpenConversionStream(LPHACMSTREAM stream, HACMDRIVER driver, LPWAVEFORMATEX source, LPWAVEFORMATEX destination,
                              LPWAVEFILTER filter, DWORD_PTR callback, DWORD_PTR instance, DWORD flags,
                              HACMDRIVER* servingDriver) {
    DriverWalkLock lock;
    if (driver != nullptr) return acmStreamOpen(stream, driver, source, destination, filter, callback, instance, flags);
    StreamSearch search{stream, nullptr, source, destination, filter, callback, instance, flags, ACMERR_NOTPOSSIBLE};
    acmDriverEnum(StreamCallback, reinterpret_cast<DWORD_PTR>(&search), 0);
    if (servingDriver != nullptr) *servingDriver = search.driver;
    return search.result;
}

std::int32_t IsMP3CodecFound() {
    bool found = false;
    DriverWalkLock lock;
    acmDriverEnum(CodecCallback, reinterpret_cast<DWORD_PTR>(&found), 0);
    return found ? 1 : 0;
}

}  // namespace mp3wave
