// A test fixture that checks that every test releases the platform objects it
// took (files, mmio handles, drivers, streams, COM objects).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "winapi/live_objects.h"

namespace testing_support {

class LiveObjectsTest : public ::testing::Test {
protected:
    void SetUp() override { liveBefore_ = winapi::LiveCountAll(); }
    void TearDown() override { EXPECT_EQ(winapi::LiveCountAll(), liveBefore_) << "platform objects were left alive"; }

private:
    std::int64_t liveBefore_ = 0;
};

}  // namespace testing_support
