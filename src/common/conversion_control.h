// What a conversion is handed by its caller: the test for a stop request and
// the sink of its progress. The library's boundary hands the engines one over
// the process-wide values that GetStatus and StopConversion reach; a test can
// hand its own.
#pragma once

#include <cstdint>

namespace mp3wave {

class ConversionControl {
public:
    // A stop requested before the conversion began is forgotten; the progress
    // is not reset, and keeps its last value until the first publication
    // (docs/compatibility.md).
    virtual void ClearStopRequest() noexcept = 0;
    virtual bool IsStopRequested() const noexcept = 0;
    virtual void PublishProgress(std::uint16_t percent) noexcept = 0;

protected:
    ~ConversionControl() = default;
};

}  // namespace mp3wave
