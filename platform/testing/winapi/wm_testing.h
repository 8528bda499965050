// Test hook of the media runtime: a factory that WMCreateSyncReader calls in
// place of making the platform's own reader, so that a test can have
// WMCreateSyncReader hand out a reader of its own.
#pragma once

#include <cstdint>
#include <functional>

#include "winapi/wm.h"

namespace winapi {

// Answers WMCreateSyncReader's place for the reader and its result.
using SyncReaderFactory = std::function<HRESULT(IWMSyncReader** reader)>;

// Installs the factory for the whole process; an empty one restores the
// platform's reader. Not for use while another thread creates readers.
void SetSyncReaderFactory(SyncReaderFactory factory);

// Read calls the platform's readers made on their source streams, and the bytes
// those calls delivered, summed over the process: how a reader reads its source.
struct SourceReadCounters {
    std::uint64_t calls;
    std::uint64_t bytes;
};
SourceReadCounters SourceReadStatistics() noexcept;
void ResetSourceReadStatistics() noexcept;

// Installs a factory for the lifetime of the object.
class ScopedSyncReaderFactory {
public:
    explicit ScopedSyncReaderFactory(SyncReaderFactory factory) { SetSyncReaderFactory(std::move(factory)); }
    ~ScopedSyncReaderFactory() { SetSyncReaderFactory(nullptr); }
    ScopedSyncReaderFactory(const ScopedSyncReaderFactory&) = delete;
    ScopedSyncReaderFactory& operator=(const ScopedSyncReaderFactory&) = delete;
};

}  // namespace winapi
