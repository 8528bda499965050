// A conversion control for tests: a stop that the test requests, and the last
// progress value published, each readable from any thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/conversion_control.h"

namespace testing_support {

class TestControl final : public mp3wave::ConversionControl {
public:
    void ClearStopRequest() noexcept override { stop_.store(false); }
    bool IsStopRequested() const noexcept override { return stop_.load(); }
    void PublishProgress(std::uint16_t percent) noexcept override { progress_.store(percent); }

    void RequestStop() { stop_.store(true); }
    std::uint16_t progress() const { return progress_.load(); }
    void ResetProgress() { progress_.store(0); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<std::uint16_t> progress_{0};
};

// One control shared by the tests of a process that need no control of their own.
inline TestControl& DefaultControl() {
    static TestControl control;
    return control;
}

}  // namespace testing_support
