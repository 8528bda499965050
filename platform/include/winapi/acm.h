// The audio compression manager of the platform: the process-wide list of codec
// drivers, their details and format tags, format suggestion and conversion
// streams, implemented in platform/acm.
#pragma once

#include "winapi/base.h"

// ---- Handles ---------------------------------------------------------------------
struct ACM_DRIVERID_OBJECT;  // opaque
// These incomplete types are unrelated, so passing a driver id where an open driver handle is
// expected fails to compile. It also means that a driver or stream handle needs an explicit cast
// to become the HACMOBJ that acmMetrics takes.
struct ACM_DRIVER_OBJECT;    // opaque
struct ACM_STREAM_OBJECT;    // opaque
struct ACM_ANY_OBJECT;       // opaque
using HACMDRIVERID = ACM_DRIVERID_OBJECT*;
using HACMDRIVER = ACM_DRIVER_OBJECT*;
using HACMSTREAM = ACM_STREAM_OBJECT*;
using HACMOBJ = ACM_ANY_OBJECT*;
using LPHACMDRIVERID = HACMDRIVERID*;
using LPHACMDRIVER = HACMDRIVER*;
using LPHACMSTREAM = HACMSTREAM*;
using HICON = void*;

// ---- Results -----------------------------------------------------------------------
constexpr MMRESULT ACMERR_BASE = 512;
// The codes start at 512, above the MMSYSERR_ values of base.h (0 to 11), so one MMRESULT can
// carry either family without a clash. Here the results are 512 to 515.
constexpr MMRESULT ACMERR_NOTPOSSIBLE = ACMERR_BASE + 0;
constexpr MMRESULT ACMERR_BUSY = ACMERR_BASE + 1;
constexpr MMRESULT ACMERR_UNPREPARED = ACMERR_BASE + 2;
constexpr MMRESULT ACMERR_CANCELED = ACMERR_BASE + 3;

// ---- Metrics -----------------------------------------------------------------------
constexpr UINT ACM_METRIC_COUNT_DRIVERS = 1;
constexpr UINT ACM_METRIC_COUNT_CODECS = 2;
constexpr UINT ACM_METRIC_COUNT_CONVERTERS = 3;
constexpr UINT ACM_METRIC_COUNT_FILTERS = 4;
constexpr UINT ACM_METRIC_COUNT_DISABLED = 5;
constexpr UINT ACM_METRIC_COUNT_HARDWARE = 6;
// Each local count is its process-wide counterpart plus 19: drivers 1 and 20, codecs 2 and 21, up
// to disabled 5 and 24.
constexpr UINT ACM_METRIC_COUNT_LOCAL_DRIVERS = 20;
constexpr UINT ACM_METRIC_COUNT_LOCAL_CODECS = 21;
constexpr UINT ACM_METRIC_COUNT_LOCAL_CONVERTERS = 22;
constexpr UINT ACM_METRIC_COUNT_LOCAL_FILTERS = 23;
constexpr UINT ACM_METRIC_COUNT_LOCAL_DISABLED = 24;
constexpr UINT ACM_METRIC_HARDWARE_WAVE_INPUT = 30;
constexpr UINT ACM_METRIC_HARDWARE_WAVE_OUTPUT = 31;
constexpr UINT ACM_METRIC_MAX_SIZE_FORMAT = 50;
constexpr UINT ACM_METRIC_MAX_SIZE_FILTER = 51;
constexpr UINT ACM_METRIC_DRIVER_SUPPORT = 100;
constexpr UINT ACM_METRIC_DRIVER_PRIORITY = 101;

// ---- Drivers -----------------------------------------------------------------------
constexpr DWORD ACM_DRIVERENUMF_NOLOCAL = 0x40000000u;
// Both enumeration flags have the same bits as ACMDRIVERDETAILS_SUPPORTF_LOCAL and
// ACMDRIVERDETAILS_SUPPORTF_DISABLED below. They mean different things: NOLOCAL leaves local
// drivers out, while the LOCAL support bit marks a driver as local.
constexpr DWORD ACM_DRIVERENUMF_DISABLED = 0x80000000u;

constexpr DWORD ACMDRIVERDETAILS_SUPPORTF_CODEC = 0x00000001u;
constexpr DWORD ACMDRIVERDETAILS_SUPPORTF_CONVERTER = 0x00000002u;
constexpr DWORD ACMDRIVERDETAILS_SUPPORTF_FILTER = 0x00000004u;
constexpr DWORD ACMDRIVERDETAILS_SUPPORTF_HARDWARE = 0x00000008u;
constexpr DWORD ACMDRIVERDETAILS_SUPPORTF_ASYNC = 0x00000010u;
constexpr DWORD ACMDRIVERDETAILS_SUPPORTF_LOCAL = 0x40000000u;
constexpr DWORD ACMDRIVERDETAILS_SUPPORTF_DISABLED = 0x80000000u;

// The first letter goes in the lowest byte, so this is 0x63647561 and its bytes read "audc" in
// little-endian memory.
constexpr FOURCC ACMDRIVERDETAILS_FCCTYPE_AUDIOCODEC = mmioFOURCC('a', 'u', 'd', 'c');
constexpr FOURCC ACMDRIVERDETAILS_FCCCOMP_UNDEFINED = 0;

constexpr int ACMDRIVERDETAILS_SHORTNAME_CHARS = 32;
constexpr int ACMDRIVERDETAILS_LONGNAME_CHARS = 128;
constexpr int ACMDRIVERDETAILS_COPYRIGHT_CHARS = 80;
constexpr int ACMDRIVERDETAILS_LICENSING_CHARS = 128;
constexpr int ACMDRIVERDETAILS_FEATURES_CHARS = 512;

// The caller allocates this record and sets cbStruct before the call. The texts are stored inline
// as fixed arrays of bytes, so their lengths are part of the binary layout, and changing one moves
// the fields after it.
struct ACMDRIVERDETAILSA {
    DWORD cbStruct;
    FOURCC fccType;
    FOURCC fccComp;
    WORD wMid;
    WORD wPid;
    DWORD vdwACM;
    DWORD vdwDriver;
    DWORD fdwSupport;
    DWORD cFormatTags;
    DWORD cFilterTags;
    HICON hicon;
    CHAR szShortName[ACMDRIVERDETAILS_SHORTNAME_CHARS];
    CHAR szLongName[ACMDRIVERDETAILS_LONGNAME_CHARS];
    CHAR szCopyright[ACMDRIVERDETAILS_COPYRIGHT_CHARS];
    CHAR szLicensing[ACMDRIVERDETAILS_LICENSING_CHARS];
    CHAR szFeatures[ACMDRIVERDETAILS_FEATURES_CHARS];
};
using LPACMDRIVERDETAILSA = ACMDRIVERDETAILSA*;
using ACMDRIVERDETAILS = ACMDRIVERDETAILSA;
using LPACMDRIVERDETAILS = ACMDRIVERDETAILSA*;
// On 32-bit, 40 bytes of fields precede 880 bytes of text. With 8-byte pointers hicon is aligned
// to offset 40 and the record grows to 928 bytes, which is why the check applies to 4-byte
// pointers alone.
static_assert(sizeof(void*) != 4 || sizeof(ACMDRIVERDETAILSA) == 920, "ACMDRIVERDETAILS is 920 bytes on 32-bit");

using ACMDRIVERENUMCB = BOOL(CALLBACK*)(HACMDRIVERID hadid, DWORD_PTR dwInstance, DWORD fdwSupport);

// ---- Format tags -------------------------------------------------------------------
constexpr DWORD ACM_FORMATTAGDETAILSF_INDEX = 0x00000000u;
constexpr DWORD ACM_FORMATTAGDETAILSF_FORMATTAG = 0x00000001u;
constexpr DWORD ACM_FORMATTAGDETAILSF_LARGESTSIZE = 0x00000002u;
// The low four bits hold one query kind, not a set of flags. INDEX is 0 and cannot be found with a
// bit test, so mask the flags first and then compare the result for equality.
constexpr DWORD ACM_FORMATTAGDETAILSF_QUERYMASK = 0x0000000Fu;

constexpr int ACMFORMATTAGDETAILS_FORMATTAG_CHARS = 48;

// The query kind decides which field is input: dwFormatTagIndex for INDEX, dwFormatTag for
// FORMATTAG. There are no pointers here, so the 72 bytes (24 of numbers, 48 of text) hold on
// 32-bit and 64-bit alike.
struct ACMFORMATTAGDETAILSA {
    DWORD cbStruct;
    DWORD dwFormatTagIndex;
    DWORD dwFormatTag;
    DWORD cbFormatSize;
    DWORD fdwSupport;
    DWORD cStandardFormats;
    CHAR szFormatTag[ACMFORMATTAGDETAILS_FORMATTAG_CHARS];
};
using LPACMFORMATTAGDETAILSA = ACMFORMATTAGDETAILSA*;
using ACMFORMATTAGDETAILS = ACMFORMATTAGDETAILSA;
using LPACMFORMATTAGDETAILS = ACMFORMATTAGDETAILSA*;
static_assert(sizeof(ACMFORMATTAGDETAILSA) == 72, "ACMFORMATTAGDETAILS is 72 bytes");

using ACMFORMATTAGENUMCBA = BOOL(CALLBACK*)(HACMDRIVERID hadid, LPACMFORMATTAGDETAILSA paftd, DWORD_PTR dwInstance,
                                            DWORD fdwSupport);

// ---- Format suggestion -------------------------------------------------------------
constexpr DWORD ACM_FORMATSUGGESTF_WFORMATTAG = 0x00010000u;
constexpr DWORD ACM_FORMATSUGGESTF_NCHANNELS = 0x00020000u;
constexpr DWORD ACM_FORMATSUGGESTF_NSAMPLESPERSEC = 0x00040000u;
constexpr DWORD ACM_FORMATSUGGESTF_WBITSPERSAMPLE = 0x00080000u;
// These flags do combine. Each one fixes the matching field of the destination format, and fields
// without a flag are left for the driver to choose. Tag and sample rate together give 0x00050000.
constexpr DWORD ACM_FORMATSUGGESTF_TYPEMASK = 0x00FF0000u;

// ---- Filters -----------------------------------------------------------------------
struct WAVEFILTER {
    DWORD cbStruct;
    DWORD dwFilterTag;
    DWORD fdwFilter;
    DWORD dwReserved[5];
};
using LPWAVEFILTER = WAVEFILTER*;

// ---- Streams -----------------------------------------------------------------------
constexpr DWORD ACM_STREAMOPENF_QUERY = 0x00000001u;
constexpr DWORD ACM_STREAMOPENF_ASYNC = 0x00000002u;
constexpr DWORD ACM_STREAMOPENF_NONREALTIME = 0x00000004u;

constexpr DWORD ACM_STREAMSIZEF_SOURCE = 0x00000000u;
constexpr DWORD ACM_STREAMSIZEF_DESTINATION = 0x00000001u;
// As with the tag queries, SOURCE is 0 and has to be recognised by masking and comparing.
constexpr DWORD ACM_STREAMSIZEF_QUERYMASK = 0x0000000Fu;

// These are independent bits, so a single call can be both first and last: START with END is 0x30.
constexpr DWORD ACM_STREAMCONVERTF_BLOCKALIGN = 0x00000004u;
constexpr DWORD ACM_STREAMCONVERTF_START = 0x00000010u;
constexpr DWORD ACM_STREAMCONVERTF_END = 0x00000020u;

constexpr DWORD ACMSTREAMHEADER_STATUSF_DONE = 0x00010000u;
constexpr DWORD ACMSTREAMHEADER_STATUSF_PREPARED = 0x00020000u;
constexpr DWORD ACMSTREAMHEADER_STATUSF_INQUEUE = 0x00100000u;

#if UINTPTR_MAX > 0xFFFFFFFFu
// UINTPTR_MAX comes from cstdint through base.h. Without that include the preprocessor would read
// it as 0 and silently choose the 32-bit count on a 64-bit build.
constexpr int ACMSTREAMHEADER_RESERVED_DWORDS = 15;
#else
constexpr int ACMSTREAMHEADER_RESERVED_DWORDS = 10;
#endif

// The buffers belong to the caller. The length fields give what is offered, and the separate Used
// fields report what a conversion consumed and produced, so input left over can be presented
// again. On 64-bit the fields before the reserve take 64 bytes, and the 60 reserved bytes are
// padded to a total of 128.
struct ACMSTREAMHEADER {
    DWORD cbStruct;
    DWORD fdwStatus;
    DWORD_PTR dwUser;
    LPBYTE pbSrc;
    DWORD cbSrcLength;
    DWORD cbSrcLengthUsed;
    DWORD_PTR dwSrcUser;
    LPBYTE pbDst;
    DWORD cbDstLength;
    DWORD cbDstLengthUsed;
    DWORD_PTR dwDstUser;
    DWORD dwReservedDriver[ACMSTREAMHEADER_RESERVED_DWORDS];
};
using LPACMSTREAMHEADER = ACMSTREAMHEADER*;
static_assert(sizeof(void*) != 4 || sizeof(ACMSTREAMHEADER) == 84, "ACMSTREAMHEADER is 84 bytes on 32-bit");

// ---- Calls ---------------------------------------------------------------------------
// Every call answers MMSYSERR_NOERROR (0) on success. Where a driver handle may
// be none (acmFormatSuggest, acmFormatTagEnumA, acmStreamOpen), the manager tries
// the enabled drivers in the order of the list.
MMRESULT WINAPI acmMetrics(HACMOBJ hao, UINT uMetric, LPVOID pMetric);
MMRESULT WINAPI acmDriverEnum(ACMDRIVERENUMCB fnCallback, DWORD_PTR dwInstance, DWORD fdwEnum);
MMRESULT WINAPI acmDriverDetailsA(HACMDRIVERID hadid, LPACMDRIVERDETAILSA padd, DWORD fdwDetails);
MMRESULT WINAPI acmDriverOpen(LPHACMDRIVER phad, HACMDRIVERID hadid, DWORD fdwOpen);
MMRESULT WINAPI acmDriverClose(HACMDRIVER had, DWORD fdwClose);
// pwfxDst is both input and output: fields named in fdwSuggest are read from it and the rest are
// filled in. cbwfxDst is its capacity in bytes, and a plain WAVEFORMATEX of 18 bytes cannot hold
// an MPEG Layer 3 format of 30.
MMRESULT WINAPI acmFormatSuggest(HACMDRIVER had, LPWAVEFORMATEX pwfxSrc, LPWAVEFORMATEX pwfxDst, DWORD cbwfxDst,
                                 DWORD fdwSuggest);
MMRESULT WINAPI acmFormatTagEnumA(HACMDRIVER had, LPACMFORMATTAGDETAILSA paftd, ACMFORMATTAGENUMCBA fnCallback,
                                  DWORD_PTR dwInstance, DWORD fdwEnum);
// A stream is used in a fixed order: open, size the output buffer, prepare a header, convert as
// often as needed, unprepare the header, close. With ACM_STREAMOPENF_QUERY the call just tests
// whether the conversion is possible and yields no stream to close.
MMRESULT WINAPI acmStreamOpen(LPHACMSTREAM phas, HACMDRIVER had, LPWAVEFORMATEX pwfxSrc, LPWAVEFORMATEX pwfxDst,
                              LPWAVEFILTER pwfltr, DWORD_PTR dwCallback, DWORD_PTR dwInstance, DWORD fdwOpen);
MMRESULT WINAPI acmStreamClose(HACMSTREAM has, DWORD fdwClose);
MMRESULT WINAPI acmStreamSize(HACMSTREAM has, DWORD cbInput, LPDWORD pdwOutputBytes, DWORD fdwSize);
MMRESULT WINAPI acmStreamPrepareHeader(HACMSTREAM has, LPACMSTREAMHEADER pash, DWORD fdwPrepare);
// Unprepare a header before freeing its buffers and before closing the stream that prepared it.
MMRESULT WINAPI acmStreamUnprepareHeader(HACMSTREAM has, LPACMSTREAMHEADER pash, DWORD fdwUnprepare);
MMRESULT WINAPI acmStreamConvert(HACMSTREAM has, LPACMSTREAMHEADER pash, DWORD fdwConvert);
