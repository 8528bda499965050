// The two process-wide values shared by the converters and the host: the
// published progress and the stop request. Plain values in relaxed atomics, so
// that a reader on another thread sees either the old or the new value.
#pragma once

#include <atomic>
#include <cstdint>

namespace mp3wave {

extern std::atomic<std::uint16_t> ConversionProgress;
extern std::atomic<std::uint32_t> StopRequested;

inline void PublishProgress(std::uint16_t percent) noexcept {
    ConversionProgress.store(percent, std::memory_order_relaxed);
}
inline void ClearStopRequest() noexcept { StopRequested.store(0, std::memory_order_relaxed); }
inline bool IsStopRequested() noexcept { return StopRequested.load(std::memory_order_relaxed) != 0; }

}  // namespace mp3wave
