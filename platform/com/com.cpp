// Per-thread COM initialisation: a count of the CoInitialize calls of each
// thread and the apartment that the first of them chose.
#include "winapi/com.h"

namespace {

struct ThreadApartment {
    int count = 0;
    bool multithreaded = false;
};
thread_local ThreadApartment apartment;

}  // namespace

HRESULT WINAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) {
    if (pvReserved != nullptr) return E_INVALIDARG;
    const bool multithreaded = (dwCoInit & COINIT_APARTMENTTHREADED) == 0;
    if (apartment.count > 0 && apartment.multithreaded != multithreaded) return RPC_E_CHANGED_MODE;
    if (apartment.count++ > 0) return S_FALSE;
    apartment.multithreaded = multithreaded;
    return S_OK;
}

HRESULT WINAPI CoInitialize(LPVOID pvReserved) { return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED); }

void WINAPI CoUninitialize() {
    if (apartment.count > 0) --apartment.count;
}
