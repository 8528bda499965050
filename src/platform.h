// The library's one portal to the platform. Library code includes this header and
// nothing else of the platform: on Windows it is the SDK, elsewhere our own
// stand-in in platform/.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#include <mmsystem.h>
#include <mmreg.h>
#include <msacm.h>
#include <wmsdk.h>
// Wide string literals in the platform's WCHAR type.
#define PLATFORM_WIDE(s) L##s
#else
#include "winapi/base.h"
#include "winapi/kernel.h"
#include "winapi/mmio.h"
#include "winapi/acm.h"
#include "winapi/com.h"
#include "winapi/wm.h"
#define PLATFORM_WIDE(s) u##s
#endif
