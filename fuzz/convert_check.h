// The checks that both converter targets make after a conversion of arbitrary
// bytes: a documented status, a complete WAVE file after success, no file after
// a failure, and every platform object released.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "fuzz_support.h"
#include "winapi/live_objects.h"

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

}  // namespace fuzzing
