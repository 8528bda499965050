// The DLL's own codec driver, added to this process's codec manager as a
// local function driver at the first driver walk (not while the DLL loads):
// libmpg123-0.dll loaded from the DLL's folder first, then the driver
// procedure added. The codec manager keeps the procedure's address for the
// rest of the process, so the DLL is pinned: a host's FreeLibrary then leaves
// it loaded rather than the codec manager with a procedure that is gone.
#include "acm/own_driver.h"

#include "../../windows/codec_driver.h"
#include "../../windows/libmpg123_library.h"
#include "platform.h"

namespace mp3wave {

void AddOwnDriverOnce() {
    // Under the driver-list lock, which every caller holds.
    static bool tried = false;
    if (tried) return;
    tried = true;
    if (!windows::LoadLibmpg123()) return;
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                            reinterpret_cast<LPCWSTR>(&AddOwnDriverOnce), &self))
        return;
    HACMDRIVERID id = nullptr;
    acmDriverAddW(&id, self, reinterpret_cast<LPARAM>(&windows::CodecDriverProc), 0,
                  ACM_DRIVERADDF_FUNCTION | ACM_DRIVERADDF_LOCAL);
}

}  // namespace mp3wave
