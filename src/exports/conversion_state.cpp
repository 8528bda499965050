// Storage of the progress value and the stop request (both 0 at load), and the
// control that hands them to the engines.
#include "exports/conversion_state.h"

namespace mp3wave {

std::atomic<std::uint16_t> ConversionProgress{0};
std::atomic<std::uint32_t> StopRequested{0};

namespace {

class ProcessControl final : public ConversionControl {
public:
    void ClearStopRequest() noexcept override { StopRequested.store(0, std::memory_order_relaxed); }
    bool IsStopRequested() const noexcept override { return StopRequested.load(std::memory_order_relaxed) != 0; }
    void PublishProgress(std::uint16_t percent) noexcept override {
        ConversionProgress.store(percent, std::memory_order_relaxed);
    }
};

}  // namespace

ConversionControl& ProcessConversionControl() {
    static ProcessControl control;
    return control;
}

}  // namespace mp3wave
