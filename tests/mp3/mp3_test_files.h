// Small helpers of the stream-analysis tests: byte strings of frame headers,
// files made of them, and a read handle on such a file.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "common/unique_handle.h"
#include "support/test_support.h"
#include "winapi/live_objects.h"

namespace mp3_test {

using testing_support::Bytes;

// `bytes` at the start, then zeros up to `size` bytes.
inline Bytes Padded(Bytes bytes, std::size_t size) {
    bytes.resize(size, 0);
    return bytes;
}

// `bytes` copied into `into` at `offset`, growing it when needed.
inline void Put(Bytes& into, std::size_t offset, std::initializer_list<std::uint8_t> bytes) {
    if (into.size() < offset + bytes.size()) into.resize(offset + bytes.size(), 0);
    std::size_t at = offset;
    for (std::uint8_t b : bytes) into[at++] = b;
}

inline mp3wave::UniqueMmio OpenForReading(const std::string& path) {
    return mp3wave::UniqueMmio(mmioOpenA(const_cast<LPSTR>(path.c_str()), nullptr, MMIO_READ));
}

// Every test leaves as many platform objects alive as it found.
class NoLeaks : public ::testing::Test {
protected:
    void SetUp() override { live_ = winapi::LiveCountAll(); }
    void TearDown() override { EXPECT_EQ(winapi::LiveCountAll(), live_) << "platform objects left alive"; }

private:
    std::int64_t live_ = 0;
};

// A test that writes byte strings into files of its own temporary folder.
class WithFiles : public NoLeaks {
protected:
    // A new file holding `bytes`; its path.
    std::string Make(const Bytes& bytes) {
        const std::string path = dir_.File("f" + std::to_string(count_++) + ".mp3");
        testing_support::WriteBytes(path, bytes);
        return path;
    }

    testing_support::TempDir dir_;

private:
    int count_ = 0;
};

}  // namespace mp3_test
