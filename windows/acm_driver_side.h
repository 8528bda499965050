// The driver's side of the codec manager, which the SDK headers leave out:
// the messages a codec driver's procedure receives and the records they
// point to, with their documented values and layouts. Like the rest of the
// codec manager's records they are byte-packed, so that a stream header
// handed to the driver is the caller's ACMSTREAMHEADER, read in place.
//
// On x64 the two records whose pointers byte packing moves (the stream
// instance and the suggestion's arguments) come naturally aligned from Wine's
// codec manager; their cbStruct tells the two layouts apart, and both are
// here. On x86 the two layouts are one.
#pragma once

#include <windows.h>
// clang-format off
#include <mmsystem.h>
#include <mmreg.h>
#include <msacm.h>
// clang-format on

#include <cstddef>

// The codec manager's own messages, from ACMDM_BASE (DRV_USER + 0x2000) on.
// lParam1 and lParam2 of each, as the driver receives them, are noted.
#ifndef ACMDM_DRIVER_NOTIFY
#define ACMDM_DRIVER_NOTIFY (ACMDM_BASE + 1)
#endif
// ACMDRIVERDETAILSW*, unused.
#ifndef ACMDM_DRIVER_DETAILS
#define ACMDM_DRIVER_DETAILS (ACMDM_BASE + 10)
#endif
#ifndef ACMDM_HARDWARE_WAVE_CAPS_INPUT
#define ACMDM_HARDWARE_WAVE_CAPS_INPUT (ACMDM_BASE + 20)
#endif
#ifndef ACMDM_HARDWARE_WAVE_CAPS_OUTPUT
#define ACMDM_HARDWARE_WAVE_CAPS_OUTPUT (ACMDM_BASE + 21)
#endif
// ACMFORMATTAGDETAILSW*, ACM_FORMATTAGDETAILSF_* query.
#ifndef ACMDM_FORMATTAG_DETAILS
#define ACMDM_FORMATTAG_DETAILS (ACMDM_BASE + 25)
#endif
// ACMFORMATDETAILSW*, ACM_FORMATDETAILSF_* query.
#ifndef ACMDM_FORMAT_DETAILS
#define ACMDM_FORMAT_DETAILS (ACMDM_BASE + 26)
#endif
// ACMDRVFORMATSUGGEST*, unused.
#ifndef ACMDM_FORMAT_SUGGEST
#define ACMDM_FORMAT_SUGGEST (ACMDM_BASE + 27)
#endif
#ifndef ACMDM_FILTERTAG_DETAILS
#define ACMDM_FILTERTAG_DETAILS (ACMDM_BASE + 50)
#endif
#ifndef ACMDM_FILTER_DETAILS
#define ACMDM_FILTER_DETAILS (ACMDM_BASE + 51)
#endif
// ACMDRVSTREAMINSTANCE*, unused.
#ifndef ACMDM_STREAM_OPEN
#define ACMDM_STREAM_OPEN (ACMDM_BASE + 76)
#endif
// ACMDRVSTREAMINSTANCE*, unused.
#ifndef ACMDM_STREAM_CLOSE
#define ACMDM_STREAM_CLOSE (ACMDM_BASE + 77)
#endif
// ACMDRVSTREAMINSTANCE*, ACMDRVSTREAMSIZE*.
#ifndef ACMDM_STREAM_SIZE
#define ACMDM_STREAM_SIZE (ACMDM_BASE + 78)
#endif
// ACMDRVSTREAMINSTANCE*, ACMDRVSTREAMHEADER* (its fdwConvert holds the call's flags).
#ifndef ACMDM_STREAM_CONVERT
#define ACMDM_STREAM_CONVERT (ACMDM_BASE + 79)
#endif
// ACMDRVSTREAMINSTANCE*, the reset flags.
#ifndef ACMDM_STREAM_RESET
#define ACMDM_STREAM_RESET (ACMDM_BASE + 80)
#endif
// ACMDRVSTREAMINSTANCE*, ACMDRVSTREAMHEADER*.
#ifndef ACMDM_STREAM_PREPARE
#define ACMDM_STREAM_PREPARE (ACMDM_BASE + 81)
#endif
#ifndef ACMDM_STREAM_UNPREPARE
#define ACMDM_STREAM_UNPREPARE (ACMDM_BASE + 82)
#endif
#ifndef ACMDM_STREAM_UPDATE
#define ACMDM_STREAM_UPDATE (ACMDM_BASE + 83)
#endif

// The documented numbers, whoever defined the names.
static_assert(DRV_LOAD == 0x0001 && DRV_ENABLE == 0x0002 && DRV_OPEN == 0x0003 && DRV_CLOSE == 0x0004 &&
                  DRV_DISABLE == 0x0005 && DRV_FREE == 0x0006 && DRV_CONFIGURE == 0x0007 &&
                  DRV_QUERYCONFIGURE == 0x0008 && DRV_INSTALL == 0x0009 && DRV_REMOVE == 0x000A && DRV_USER == 0x4000,
              "driver message numbers");
static_assert(ACMDM_USER == 0x4000 && ACMDM_BASE == 0x6000 && ACMDM_DRIVER_ABOUT == 0x600B,
              "codec manager message base");
static_assert(ACMDM_DRIVER_DETAILS == 0x600A && ACMDM_FORMATTAG_DETAILS == 0x6019 && ACMDM_FORMAT_DETAILS == 0x601A &&
                  ACMDM_FORMAT_SUGGEST == 0x601B && ACMDM_STREAM_OPEN == 0x604C && ACMDM_STREAM_CLOSE == 0x604D &&
                  ACMDM_STREAM_SIZE == 0x604E && ACMDM_STREAM_CONVERT == 0x604F && ACMDM_STREAM_RESET == 0x6050 &&
                  ACMDM_STREAM_PREPARE == 0x6051 && ACMDM_STREAM_UNPREPARE == 0x6052,
              "codec manager message numbers");

// The fields of each record, written once for both layouts.
#define MP3WAVE_ACMDRVSTREAMINSTANCE_FIELDS                                \
    DWORD cbStruct;                                                        \
    LPWAVEFORMATEX pwfxSrc;                                                \
    LPWAVEFORMATEX pwfxDst;                                                \
    LPWAVEFILTER pwfltr;                                                   \
    DWORD_PTR dwCallback;                                                  \
    DWORD_PTR dwInstance;                                                  \
    DWORD fdwOpen; /* ACM_STREAMOPENF_* */                                 \
    DWORD fdwDriver;                                                       \
    DWORD_PTR dwDriver; /* the driver's own, for the life of the stream */ \
    HACMSTREAM has;
#define MP3WAVE_ACMDRVFORMATSUGGEST_FIELDS                                              \
    DWORD cbStruct;                                                                     \
    DWORD fdwSuggest; /* ACM_FORMATSUGGESTF_*: the destination fields that are fixed */ \
    LPWAVEFORMATEX pwfxSrc;                                                             \
    DWORD cbwfxSrc;                                                                     \
    LPWAVEFORMATEX pwfxDst;                                                             \
    DWORD cbwfxDst;

#pragma pack(push, 1)

// lParam2 of DRV_OPEN when the codec manager opens the driver; null when it
// is opened for its configuration. The fields before the first pointer, the
// ones a driver reads and sets, lie where they lie in either layout.
typedef struct {
    DWORD cbStruct;
    FOURCC fccType;  // ACMDRIVERDETAILS_FCCTYPE_AUDIOCODEC
    FOURCC fccComp;
    DWORD dwVersion;  // of the codec manager
    DWORD dwFlags;
    DWORD dwError;  // set by the driver: why DRV_OPEN answered 0
    LPCWSTR pszSectionName;
    LPCWSTR pszAliasName;
    DWORD dnDevNode;
} ACMDRVOPENDESCW;

// One conversion stream, from ACMDM_STREAM_OPEN to ACMDM_STREAM_CLOSE; the
// same record comes with every message about the stream.
typedef struct {
    MP3WAVE_ACMDRVSTREAMINSTANCE_FIELDS
} ACMDRVSTREAMINSTANCE;

// The caller's ACMSTREAMHEADER as the driver sees it: the caller's fields,
// then the driver's over the reserved ones.
typedef struct ACMDRVSTREAMHEADER_TAG ACMDRVSTREAMHEADER;
struct ACMDRVSTREAMHEADER_TAG {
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
    DWORD fdwConvert;  // ACM_STREAMCONVERTF_*
    ACMDRVSTREAMHEADER* padshNext;
    DWORD fdwDriver;
    DWORD_PTR dwDriver;
    DWORD fdwPrepared;
    DWORD_PTR dwPrepared;
    LPBYTE pbPreparedSrc;
    DWORD cbPreparedSrcLength;
    LPBYTE pbPreparedDst;
    DWORD cbPreparedDstLength;
};

// lParam2 of ACMDM_STREAM_SIZE: one length given, the other asked for.
typedef struct {
    DWORD cbStruct;
    DWORD fdwSize;  // ACM_STREAMSIZEF_SOURCE or ACM_STREAMSIZEF_DESTINATION
    DWORD cbSrcLength;
    DWORD cbDstLength;
} ACMDRVSTREAMSIZE;

// lParam1 of ACMDM_FORMAT_SUGGEST: acmFormatSuggest's arguments.
typedef struct {
    MP3WAVE_ACMDRVFORMATSUGGEST_FIELDS
} ACMDRVFORMATSUGGEST;

#pragma pack(pop)

// The naturally aligned layouts.
struct AlignedAcmDrvStreamInstance {
    MP3WAVE_ACMDRVSTREAMINSTANCE_FIELDS
};
struct AlignedAcmDrvFormatSuggest {
    MP3WAVE_ACMDRVFORMATSUGGEST_FIELDS
};

#undef MP3WAVE_ACMDRVSTREAMINSTANCE_FIELDS
#undef MP3WAVE_ACMDRVFORMATSUGGEST_FIELDS

// A stream header is the caller's record: the same size, the shared fields
// at the same places.
static_assert(sizeof(ACMDRVSTREAMHEADER) == sizeof(ACMSTREAMHEADER), "stream header size");
static_assert(offsetof(ACMDRVSTREAMHEADER, pbSrc) == offsetof(ACMSTREAMHEADER, pbSrc) &&
                  offsetof(ACMDRVSTREAMHEADER, cbSrcLengthUsed) == offsetof(ACMSTREAMHEADER, cbSrcLengthUsed) &&
                  offsetof(ACMDRVSTREAMHEADER, pbDst) == offsetof(ACMSTREAMHEADER, pbDst) &&
                  offsetof(ACMDRVSTREAMHEADER, cbDstLengthUsed) == offsetof(ACMSTREAMHEADER, cbDstLengthUsed) &&
                  offsetof(ACMDRVSTREAMHEADER, fdwConvert) == offsetof(ACMSTREAMHEADER, dwReservedDriver),
              "stream header fields");
static_assert(offsetof(ACMDRVOPENDESCW, dwError) == 20, "open description fields");
static_assert(sizeof(ACMDRVSTREAMSIZE) == 16, "ACMDRVSTREAMSIZE");
#if defined(_WIN64)
static_assert(sizeof(ACMDRVSTREAMHEADER) == 124, "ACMDRVSTREAMHEADER on x64");
static_assert(sizeof(ACMDRVSTREAMINSTANCE) == 68 && sizeof(AlignedAcmDrvStreamInstance) == 72,
              "ACMDRVSTREAMINSTANCE on x64");
static_assert(sizeof(ACMDRVFORMATSUGGEST) == 32 && sizeof(AlignedAcmDrvFormatSuggest) == 40,
              "ACMDRVFORMATSUGGEST on x64");
static_assert(sizeof(ACMDRVOPENDESCW) == 44, "ACMDRVOPENDESCW on x64");
#else
static_assert(sizeof(ACMDRVSTREAMHEADER) == 84, "ACMDRVSTREAMHEADER on x86");
static_assert(sizeof(ACMDRVSTREAMINSTANCE) == 40 && sizeof(AlignedAcmDrvStreamInstance) == 40,
              "ACMDRVSTREAMINSTANCE on x86");
static_assert(sizeof(ACMDRVFORMATSUGGEST) == 24 && sizeof(AlignedAcmDrvFormatSuggest) == 24,
              "ACMDRVFORMATSUGGEST on x86");
static_assert(sizeof(ACMDRVOPENDESCW) == 36, "ACMDRVOPENDESCW on x86");
#endif
