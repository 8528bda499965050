// Linked into every test executable: a test that ends with more or fewer live
// platform objects (files, mmio handles, drivers, streams, COM objects) than it
// started with fails, whatever fixture it uses.
#include <gtest/gtest.h>

#include <cstdint>

#include "winapi/live_objects.h"

namespace testing_support {
namespace {

class LiveObjectsListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { before_ = winapi::LiveCountAll(); }
    void OnTestEnd(const ::testing::TestInfo&) override {
        // Reported as a failure of the test that just ended.
        EXPECT_EQ(winapi::LiveCountAll(), before_) << "the test left platform objects alive (or released too many)";
    }

    std::int64_t before_ = 0;
};

// Installed before the result printer, so that the printer sees the failure.
bool Install() {
    ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
    ::testing::TestEventListener* printer = listeners.Release(listeners.default_result_printer());
    listeners.Append(new LiveObjectsListener);  // owned by the listener list
    if (printer != nullptr) listeners.Append(printer);
    return true;
}

const bool installed = Install();

}  // namespace
}  // namespace testing_support
