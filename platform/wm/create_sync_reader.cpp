// WMCreateSyncReader of the shipped platform: always the platform's own reader.
// (The platform's test build has its own, in testing/wm_testing.cpp, that a
// test may have hand out a reader of its own.)
#include "sync_reader.h"

HRESULT WINAPI WMCreateSyncReader(IUnknown* /*pUnkCert*/, DWORD /*dwRights*/, IWMSyncReader** ppSyncReader) {
    if (ppSyncReader == nullptr) return E_POINTER;
    *ppSyncReader = nullptr;
    return winapi::wm::NewSyncReader(ppSyncReader);
}
