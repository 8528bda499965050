// The library's one portal to the platform. Library code includes this header and
// nothing else of the platform: on Windows it is the SDK, elsewhere our own
// stand-in in platform/.
#pragma once

#if defined(_WIN32)
// No min/max macros (they break std::min), and only the ANSI names: the library
// calls the A functions and passes ANSI records.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifdef UNICODE
#error "the library is built without UNICODE"
#endif
// windows.h first: the other SDK headers use its types.
// clang-format off
#include <windows.h>
#include <mmsystem.h>
#include <mmreg.h>
#include <msacm.h>
#include <wmsdk.h>
#include <nserror.h>
// clang-format on

// What the toolchain's SDK headers lack, with the platform's documented values.
#ifndef ASF_E_NOTFOUND
#define ASF_E_NOTFOUND ((HRESULT)0xC00D07F0L)
#endif
// The format type of a WM_MEDIA_TYPE whose pbFormat holds a WAVEFORMATEX.
inline constexpr GUID WMFORMAT_WaveFormatEx = {
    0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};

// The records whose size the library passes in cbStruct, and the formats it
// writes into files, have these sizes on 32-bit Windows.
static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX is 18 bytes");
static_assert(sizeof(MPEGLAYER3WAVEFORMAT) == 30, "MPEGLAYER3WAVEFORMAT is 30 bytes");
#if !defined(_WIN64)
static_assert(sizeof(ACMSTREAMHEADER) == 84, "ACMSTREAMHEADER is 84 bytes on 32-bit Windows");
static_assert(sizeof(ACMDRIVERDETAILSA) == 920, "ACMDRIVERDETAILS is 920 bytes on 32-bit Windows");
static_assert(sizeof(ACMFORMATTAGDETAILSA) == 72, "ACMFORMATTAGDETAILS is 72 bytes on 32-bit Windows");
#endif

// Wide string literals in the platform's WCHAR type.
#define PLATFORM_WIDE(s) L##s
#else
#include "winapi/acm.h"
#include "winapi/base.h"
#include "winapi/com.h"
#include "winapi/kernel.h"
#include "winapi/mmio.h"
#include "winapi/wm.h"
#define PLATFORM_WIDE(s) u##s
#endif
