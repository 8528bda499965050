// Making the platform's synchronous reader; WMCreateSyncReader hands it out.
#pragma once

#include "winapi/wm.h"

namespace winapi::wm {

// A new reader with one reference, in *reader; E_OUTOFMEMORY when none could be made.
HRESULT NewSyncReader(IWMSyncReader** reader);

}  // namespace winapi::wm
