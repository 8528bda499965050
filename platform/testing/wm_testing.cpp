// The media runtime's test hooks: WMCreateSyncReader with a factory a test may
// install, and the counts of the reads the readers make from their sources.
#include "winapi/wm_testing.h"

#include <atomic>
#include <mutex>

#include "../wm/sync_reader.h"

namespace winapi {
namespace {

std::mutex factoryMutex;
SyncReaderFactory& Factory() {
    static SyncReaderFactory factory;
    return factory;
}

std::atomic<std::uint64_t> sourceReadCalls{0};
std::atomic<std::uint64_t> sourceReadBytes{0};

}  // namespace

void SetSyncReaderFactory(SyncReaderFactory factory) {
    std::lock_guard<std::mutex> lock(factoryMutex);
    Factory() = std::move(factory);
}

void NoteSourceRead(std::uint64_t bytes) noexcept {
    sourceReadCalls.fetch_add(1, std::memory_order_relaxed);
    sourceReadBytes.fetch_add(bytes, std::memory_order_relaxed);
}

SourceReadCounters SourceReadStatistics() noexcept {
    return {sourceReadCalls.load(std::memory_order_relaxed), sourceReadBytes.load(std::memory_order_relaxed)};
}

void ResetSourceReadStatistics() noexcept {
    sourceReadCalls.store(0, std::memory_order_relaxed);
    sourceReadBytes.store(0, std::memory_order_relaxed);
}

}  // namespace winapi

HRESULT WINAPI WMCreateSyncReader(IUnknown* /*pUnkCert*/, DWORD /*dwRights*/, IWMSyncReader** ppSyncReader) {
    if (ppSyncReader == nullptr) return E_POINTER;
    *ppSyncReader = nullptr;
    winapi::SyncReaderFactory factory;
    {
        std::lock_guard<std::mutex> lock(winapi::factoryMutex);
        factory = winapi::Factory();
    }
    if (factory) return factory(ppSyncReader);
    return winapi::wm::NewSyncReader(ppSyncReader);
}
