// The checks that both converter targets make after a conversion of arbitrary
// bytes: a documented status, a complete WAVE file after success, no file after
// a failure, and every platform object released.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "winapi/live_objects.h"
#include "winapi/parallel_testing.h"

namespace fuzzing {

inline void CheckConversion(std::uint16_t status, std::initializer_list<std::uint16_t> allowed,
                            const std::string& output, bool withFact, std::int64_t liveBefore) {
    bool known = false;
    for (std::uint16_t s : allowed) known = known || s == status;
    if (!known) std::fprintf(stderr, "status %u\n", static_cast<unsigned>(status));
    FUZZ_CHECK(known);
    if (status == 0) {
        FUZZ_CHECK(IsCompleteWave(output, withFact));
    } else {
        FUZZ_CHECK(!Exists(output));
    }
    FUZZ_CHECK(winapi::LiveCountAll() == liveBefore);
    Remove(output);
}

// The same bytes converted on one thread and on several, with the size
// threshold off so that every input can take the parallel path: the same
// status and the same output file. Leaves the one-thread output in `output`.
inline std::uint16_t ConvertOnOneAndOnSeveralThreads(std::uint16_t (*convert)(const char*, const char*),
                                                     const std::string& source, const std::string& output) {
    auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    winapi::SetParallelDecodingForTesting(3, 0);
    const std::uint16_t several = convert(source.c_str(), output.c_str());
    const std::vector<char> severalBytes = read(output);
    Remove(output);
    winapi::SetParallelDecodingForTesting(1, 0);
    const std::uint16_t one = convert(source.c_str(), output.c_str());
    winapi::SetParallelDecodingForTesting(-1, -1);
    FUZZ_CHECK(one == several);
    FUZZ_CHECK(read(output) == severalBytes);
    return one;
}

}  // namespace fuzzing
