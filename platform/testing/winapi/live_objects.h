// Counts of the platform objects that are alive (open files, mmio handles,
// open drivers, streams, COM objects), so that tests can check that every
// object taken was released. Kept by the platform's test build only.
#pragma once

#include <cstdint>

#include "winapi/counters.h"

namespace winapi {

std::int64_t LiveCount(LiveKind kind) noexcept;
std::int64_t LiveCountAll() noexcept;

}  // namespace winapi
